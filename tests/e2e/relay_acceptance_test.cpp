// quillmarsh-client --headless streams quillmarsh-host run's synthetic display through coturn,
// which listens on 127.0.0.1 over TCP and TLS only and relays from the private network's address on
// ports 20000-20100. An nftables rule drops every other UDP between the two programs, so the only
// working path runs through the viewer's relay tunnel. The grant names the server once over TCP
// and once over TLS (with a certificate of the test's own authority).

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include <fmt/format.h>

#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/local_backend/test_authority.hpp"
#include "quillmarsh/test_support/headless_viewer_test.hpp"
#include "quillmarsh/test_support/private_network.hpp"
#include "quillmarsh/test_support/turn_server.hpp"
#include "quillmarsh/testing/eventually.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kFirstRelayPort = 20000;
constexpr std::uint16_t kLastRelayPort = 20100;

struct RelayCase {
    const char* name;
    bool tls;
};

void PrintTo(const RelayCase& relay, std::ostream* out) { *out << relay.name; }

void write_file(const std::filesystem::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class RelayedSession : public test_support::HeadlessViewerTest, public ::testing::WithParamInterface<RelayCase> {
protected:
    void SetUp() override {
        HeadlessViewerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!test_support::TurnServer::find_program()) GTEST_SKIP() << "turnserver is not installed";
        auto authority = local_backend::make_test_authority();
        ASSERT_TRUE(authority) << authority.error().chain_text();
        const auto certificate = folder.path() / "turn-certificate.pem";
        const auto key = folder.path() / "turn-key.pem";
        const auto roots = folder.path() / "turn-authority.pem";
        write_file(certificate, authority->server_certificate_pem);
        write_file(key, authority->server_key_pem);
        write_file(roots, authority->ca_pem);
        // The viewer trusts the relay's authority the way the host's tests trust the backend's.
        ::setenv("QUILLMARSH_EXTRA_ROOT_CERTS", roots.c_str(), 1);

        user = "relay-" + crypto::hex(crypto::random_bytes(6));
        password = crypto::hex(crypto::random_bytes(12));
        auto started = test_support::TurnServer::start({.user = user,
                                                        .password = password,
                                                        .udp = false,
                                                        .tcp = true,
                                                        .tls = true,
                                                        .certificate = certificate,
                                                        .private_key = key,
                                                        .relay_ip = std::string(test_support::kPrivateAddress),
                                                        .min_relay_port = kFirstRelayPort,
                                                        .max_relay_port = kLastRelayPort,
                                                        .log_file = folder.path() / "turnserver.log"});
        ASSERT_TRUE(started) << started.error().chain_text();
        turn = std::move(*started);
        auto blocked = test_support::drop_private_udp_outside(kFirstRelayPort, kLastRelayPort);
        ASSERT_TRUE(blocked) << blocked.error().chain_text();
        // No server-reflexive candidates: a loopback STUN server would hand out 127.0.0.1, a path the rule leaves open.
        environment["QUILLMARSH_STUN_URLS"] = "stun:127.0.0.1:9";
        ::setenv("QUILLMARSH_STUN_URLS", "stun:127.0.0.1:9", 1);
    }

    void TearDown() override { ::unsetenv("QUILLMARSH_EXTRA_ROOT_CERTS"); }

    std::string user;
    std::string password;
    std::unique_ptr<test_support::TurnServer> turn;
};

TEST_P(RelayedSession, TheHeadlessClientStreamsThroughTheRelayAlone) {
    const bool tls = GetParam().tls;
    const std::string url = tls ? fmt::format("turns:localhost:{}?transport=tcp", turn->tls_port())
                                : fmt::format("turn:127.0.0.1:{}?transport=tcp", turn->port());
    const std::string servers = fmt::format(R"({{"iceServers":[{{"urls":["{}"],"username":"{}","credential":"{}"}}]}})",
                                            url, user, password);
    ASSERT_TRUE(post_to_backend("/_test/ice-servers", servers));
    start_host(QUILLMARSH_HOST_PROGRAM);
    ASSERT_FALSE(HasFatalFailure());
    const std::string link = connect_link();
    ASSERT_TRUE(link.starts_with("quillmarsh://connect?")) << link;

    // Its run outlasts any test; Ctrl-C ends it once pictures came.
    const std::string bind = std::string(test_support::kPrivateAddress) + ":0";
    test_support::ChildProcess client(QUILLMARSH_CLIENT_PROGRAM, {"--headless", "3600", "--bind", bind, link});
    std::string printed;
    bool streamed = false;
    while (!streamed && !client.output_ended()) {
        auto line = client.read_line(quillmarsh::testing::kEventDeadline);
        if (!line) break;
        printed += *line + "\n";
        const auto stats = test_support::headless_stats(*line);
        streamed = stats && stats->fps > 0 && stats->keyframes >= 1;
    }
    ::kill(client.pid(), SIGINT);
    while (auto line = client.read_line(quillmarsh::testing::kEventDeadline)) printed += *line + "\n";
    const int exit_code = client.wait();
    const std::string log = client_log();
    const std::string turn_log = test_support::file_text(folder.path() / "turnserver.log");

    EXPECT_TRUE(streamed) << "no statistics with pictures and a keyframe\n" << printed << log << host_log();
    EXPECT_EQ(exit_code, 0) << printed << log;
    EXPECT_NE(printed.find("\nended: Closed\n"), std::string::npos) << printed << log;
    // The path is the relay, named by the tunnel's transport.
    const std::string relayed = R"(Path(PathInfo { relayed: true, local: Candidate { kind: "relay", )";
    const auto path_at = printed.find(relayed);
    EXPECT_NE(path_at, std::string::npos) << printed;
    if (path_at != std::string::npos) {
        const std::string path_line = printed.substr(path_at, printed.find('\n', path_at) - path_at);
        EXPECT_NE(path_line.find(fmt::format(R"(protocol: "{}" }}, remote)", tls ? "tls" : "tcp")), std::string::npos)
            << path_line;
    }
    EXPECT_EQ(printed.find("relayed: false"), std::string::npos) << "a direct path outlived the rule\n" << printed;
    const std::string reachable = tls ? fmt::format("relay over TLS to localhost:{} reachable", turn->tls_port())
                                      : fmt::format("relay over TCP to 127.0.0.1:{} reachable", turn->port());
    EXPECT_NE(log.find(reachable), std::string::npos) << log << turn_log;
    for (const std::string& secret : {user, password}) {
        EXPECT_EQ(printed.find(secret), std::string::npos) << "standard output";
        EXPECT_EQ(log.find(secret), std::string::npos) << "client log";
        EXPECT_EQ(host_log().find(secret), std::string::npos) << "host log";
    }
    stop_host();
}

INSTANTIATE_TEST_SUITE_P(Transports, RelayedSession, ::testing::Values(RelayCase{"Tcp", false}, RelayCase{"Tls", true}),
                         [](const ::testing::TestParamInfo<RelayCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmarsh
