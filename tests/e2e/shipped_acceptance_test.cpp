// The shipped build (no test hooks) as a user runs it: its trust anchors are the ones it was built
// with, and nothing in its environment replaces them or adds to them.

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <ctime>
#include <fstream>

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/local_backend/local_backend.hpp"
#include "quillmarsh/local_backend/realtime_server.hpp"
#include "quillmarsh/local_backend/releases.hpp"
#include "quillmarsh/local_backend/tickets.hpp"
#include "quillmarsh/test_support/backend_host.hpp"
#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/test_support/live_host_test.hpp"
#include "quillmarsh/test_support/test_viewer.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::TestViewer;
using test_support::ViewerGrant;
namespace signal = records::signal;

const crypto::Bytes kForeignSeed(32, 0x3c);

std::string foreign_public_key() { return base64::encode(*crypto::ed25519_public_key(kForeignSeed)); }

// The variables a hooked build reads in place of its anchors.
const std::vector<std::string> kTrustVariables = {"QUILLMARSH_TICKET_PUBLIC_KEY", "QUILLMARSH_DEVICE_KEY_LABEL",
                                                  "QUILLMARSH_UPDATE_PUBLIC_KEY", "QUILLMARSH_UPDATE_SIGNING_LABEL",
                                                  "QUILLMARSH_EXTRA_ROOT_CERTS"};

// What else the host's environment names: roots of another authority, or a plain-http update base.
enum class Environment { None, CertFile, CertDir, PlainHttpBase };

struct UpdateCase {
    const char* name;
    bool foreign_signer;
    bool development_authority;  // else a fresh authority that only the environment names
    Environment environment;
    std::string expected;
};

// A folder of roots as OpenSSL's SSL_CERT_DIR reads it: each certificate named by its subject's hash.
std::filesystem::path hashed_root_folder(const std::filesystem::path& folder, const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), &X509_free);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / fmt::format("{:08x}.0", X509_subject_name_hash(certificate.get()))) << pem;
    return folder;
}

class ShippedUpdate : public ::testing::TestWithParam<UpdateCase> {
protected:
    testing::TempDir folder;
};

// Whoever sets the host's environment names a key, a root or an update base of their own: the build's
// key and the system's and the build's roots decide all the same.
TEST_P(ShippedUpdate, TheEnvironmentNamesNoKeyRootOrPlainHttpBase) {
    const UpdateCase& c = GetParam();
    auto backend = *local_backend::LocalBackend::start({.development_authority = c.development_authority, .realtime = false});
    local_backend::ReleaseOrder order{.version = "99.8.0"};
    if (c.foreign_signer) order.signing_seed = kForeignSeed;
    backend->releases().publish(order);

    std::vector<std::string> environment = {
        "QUILLMARSH_CONFIG_DIR=" + (folder.path() / "config").string(), "XDG_CONFIG_HOME=" + (folder.path() / "xdg").string(),
        "QUILLMARSH_API=" + backend->origin(), "QUILLMARSH_UPDATE_PUBLIC_KEY=" + foreign_public_key(),
        "QUILLMARSH_UPDATE_SIGNING_LABEL=" + std::string(local_backend::kReleaseSigningLabel)};
    switch (c.environment) {
        case Environment::None: break;
        case Environment::CertFile: environment.push_back("SSL_CERT_FILE=" + backend->ca_path().string()); break;
        case Environment::CertDir:
            environment.push_back("SSL_CERT_DIR=" + hashed_root_folder(folder.path() / "roots", backend->ca_pem()).string());
            break;
        // The backend's own port, which answers no plain http: a build that took this base could not check.
        case Environment::PlainHttpBase:
            environment.push_back("QUILLMARSH_UPDATE_BASE=http" + backend->origin().substr(std::string_view("https").size()));
            break;
    }
    ChildProcess child(QUILLMARSH_HOST_PROGRAM, {"update", "check", "--json"}, environment);
    child.close_input();
    std::vector<std::string> lines;
    while (auto line = child.read_line(30s)) lines.push_back(*line);
    const int exit_code = child.wait();
    const bool checked = c.expected.find(R"("ok":true)") != std::string::npos;
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_TRUE(lines[0].find(c.expected) != std::string::npos) << c.name << ": " << lines[0];
    EXPECT_EQ(exit_code, checked ? 0 : 1) << c.name;
    EXPECT_EQ(std::filesystem::exists(folder.path() / "config" / "update.json"), checked) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Environments, ShippedUpdate,
    ::testing::Values(
        UpdateCase{"foreign_signer", true, true, Environment::None, R"("ok":false,"reason":"signature")"},
        UpdateCase{"development_signer", false, true, Environment::None, R"("latest":"99.8.0","ok":true)"},
        UpdateCase{"root_from_ssl_cert_file", false, false, Environment::CertFile, R"("ok":false,"reason":"network")"},
        UpdateCase{"root_from_ssl_cert_dir", false, false, Environment::CertDir, R"("ok":false,"reason":"network")"},
        UpdateCase{"plain_http_update_base", false, true, Environment::PlainHttpBase, R"("latest":"99.8.0","ok":true)"}),
    [](const auto& info) { return std::string(info.param.name); });

class ShippedHost : public test_support::LiveHostTest {
protected:
    local_backend::Options backend_options() const override { return {.development_authority = true}; }

    void SetUp() override {
        LiveHostTest::SetUp();
        for (const std::string& name : kTrustVariables) environment[name] = std::nullopt;
    }
};

// No trust variable set: the built-in ticket key, label and root carry the host online and through
// a viewer's offer to open data channels.
TEST_F(ShippedHost, ComesOnlineWithItsBuiltInAnchorsAndAcceptsAViewer) {
    start_host(QUILLMARSH_HOST_PROGRAM);
    ASSERT_FALSE(HasFatalFailure());

    auto grant = ViewerGrant::issue(*backend, *device, "shipped-session-1");
    ASSERT_TRUE(grant) << grant.error().chain_text();
    auto joined = TestViewer::join(std::move(*grant));
    ASSERT_TRUE(joined) << joined.error().chain_text();
    TestViewer& viewer = **joined;
    ASSERT_TRUE(viewer.offer());
    bool answered = false;
    while (!answered) {
        auto reply = viewer.next_signal(30s);
        ASSERT_TRUE(reply.has_value()) << "no answer from the host";
        ASSERT_FALSE(std::holds_alternative<signal::Bye>(*reply) || std::holds_alternative<signal::Busy>(*reply))
            << records::serialize_signal_message(*reply);
        answered = std::holds_alternative<signal::Answer>(*reply);
    }
    EXPECT_TRUE(viewer.wait_channels_open(30s)) << fmt::format("{}", fmt::join(viewer.errors(), "; "));
}

// A ticket signed with another key than the build's is refused with the gate's text and leaves
// nothing behind: the same session with the backend's own ticket is admitted afterwards.
TEST_F(ShippedHost, ATicketSignedWithAnotherKeyIsRefusedAndLeavesNothing) {
    environment["QUILLMARSH_LOG"] = "info,quillmarsh_host::signaling=debug";
    start_host(QUILLMARSH_HOST_PROGRAM);
    ASSERT_FALSE(HasFatalFailure());

    auto genuine = ViewerGrant::issue(*backend, *device, "shipped-session-2");
    ASSERT_TRUE(genuine) << genuine.error().chain_text();
    ViewerGrant forged = *genuine;
    local_backend::TicketSigningKey foreign{.seed = {}, .device_key_label = std::string(local_backend::kTestDeviceKeyLabel)};
    std::copy(kForeignSeed.begin(), kForeignSeed.end(), foreign.seed.begin());
    auto ticket = local_backend::issue_session_ticket(
        foreign, {.device_id = device->id, .agent_token = device->agent_token, .session_id = forged.session_id,
                  .expires_at = static_cast<std::uint64_t>(std::time(nullptr)) + 60});
    ASSERT_TRUE(ticket) << ticket.error().chain_text();
    forged.ticket = std::move(*ticket);
    {
        auto joined = TestViewer::join(std::move(forged));
        ASSERT_TRUE(joined) << joined.error().chain_text();
        ASSERT_TRUE((*joined)->offer());
        EXPECT_TRUE(
            test_support::eventually([&] { return host_log().find("ticket signature invalid") != std::string::npos; }, 30s))
            << host_log();
    }

    auto joined = TestViewer::join(std::move(*genuine));
    ASSERT_TRUE(joined) << joined.error().chain_text();
    ASSERT_TRUE((*joined)->offer());
    for (;;) {
        auto reply = (*joined)->next_signal(30s);
        ASSERT_TRUE(reply.has_value()) << "no answer to the genuine ticket";
        ASSERT_FALSE(std::holds_alternative<signal::Bye>(*reply) || std::holds_alternative<signal::Busy>(*reply))
            << records::serialize_signal_message(*reply);
        if (std::holds_alternative<signal::Answer>(*reply)) break;
    }
}

}  // namespace
}  // namespace quillmarsh
