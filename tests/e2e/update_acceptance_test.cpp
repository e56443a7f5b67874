// The host's update commands as a process against the local backend, which publishes a signed release.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/json/write.hpp"
#include "quillmarsh/local_backend/local_backend.hpp"
#include "quillmarsh/local_backend/releases.hpp"
#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

namespace quillmarsh {
namespace {

using test_support::ChildProcess;

class UpdateAcceptance : public ::testing::Test {
protected:
    testing::TempDir folder;
    // The development authority: the demo's build (no test hooks) trusts it as its built-in root, the
    // test builds through SSL_CERT_FILE.
    std::unique_ptr<local_backend::LocalBackend> backend =
        *local_backend::LocalBackend::start({.development_authority = true, .realtime = false});

    std::vector<std::string> environment() const {
        return {"QUILLMARSH_CONFIG_DIR=" + (folder.path() / "config").string(),
                "XDG_CONFIG_HOME=" + (folder.path() / "xdg").string(),
                "QUILLMARSH_API=" + backend->origin(),
                "SSL_CERT_FILE=" + backend->ca_path().string(),
                "QUILLMARSH_UPDATE_PUBLIC_KEY=" + local_backend::release_public_key(),
                "QUILLMARSH_UPDATE_SIGNING_LABEL=" + std::string(local_backend::kReleaseSigningLabel)};
    }

    // Every line the host prints on standard output, and its exit code.
    std::pair<std::vector<std::string>, int> host(const std::vector<std::string>& arguments) const {
        ChildProcess child(QUILLMARSH_HOST_PROGRAM, arguments, environment());
        child.close_input();
        std::vector<std::string> lines;
        while (auto line = child.read_line(std::chrono::seconds(30))) lines.push_back(*line);
        return {lines, child.wait()};
    }
};

TEST_F(UpdateAcceptance, CheckStatusAndDownloadOfASignedRelease) {
    auto release = backend->releases().publish({.version = "99.8.0", .size = 3'000'000});

    auto [checked, check_exit] = host({"update", "check", "--json"});
    ASSERT_EQ(check_exit, 0) << (checked.empty() ? std::string("(nothing printed)") : checked.back());
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_TRUE(checked[0].starts_with(R"({"available":true,"current":")")) << checked[0];
    EXPECT_TRUE(checked[0].ends_with(R"(","latest":"99.8.0","ok":true,"snoozed":false})")) << checked[0];

    auto [status, status_exit] = host({"status", "--json"});
    ASSERT_EQ(status_exit, 0);
    ASSERT_EQ(status.size(), 1u);
    auto parsed = json::parse(status[0]);
    ASSERT_TRUE(parsed) << status[0];
    const json::Value* update = parsed->find("update");
    ASSERT_TRUE(update && update->as_object()) << status[0];
    EXPECT_EQ(*update->find("available")->as_bool(), true);
    EXPECT_EQ(*update->find("latest")->as_string(), "99.8.0");

    auto [downloaded, download_exit] = host({"update", "download", "--json"});
    ASSERT_EQ(download_exit, 0) << (downloaded.empty() ? std::string("(nothing printed)") : downloaded.back());
    ASSERT_GE(downloaded.size(), 2u);
    for (std::size_t i = 0; i + 1 < downloaded.size(); ++i) {
        EXPECT_TRUE(downloaded[i].starts_with(R"({"progress":{"received":)")) << downloaded[i];
    }
    EXPECT_EQ(downloaded[downloaded.size() - 2], R"({"progress":{"received":3000000,"total":3000000}})");
    auto result = json::parse(downloaded.back());
    ASSERT_TRUE(result) << downloaded.back();
    EXPECT_EQ(*result->find("version")->as_string(), "99.8.0");
    std::ifstream file(*result->find("path")->as_string(), std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    EXPECT_EQ(crypto::hex(crypto::sha256(crypto::as_bytes(bytes.str()))), release.sha256);
}

TEST_F(UpdateAcceptance, AWrongSignatureIsRefusedAndNothingIsKept) {
    backend->releases().publish({.version = "99.9.0", .bad_signature = true});
    auto [checked, exit_code] = host({"update", "check", "--json"});
    EXPECT_EQ(exit_code, 1);
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0], R"({"error":"Could not check for updates. Check your connection and try again.","ok":false,)"
                          R"("reason":"signature"})");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "config" / "update.json"));
    auto [downloaded, download_exit] = host({"update", "download"});
    EXPECT_EQ(download_exit, 1);
    EXPECT_TRUE(downloaded.empty());
}

}  // namespace
}  // namespace quillmarsh
