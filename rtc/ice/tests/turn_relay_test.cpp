// A relayed connection through a real TURN server (coturn) started on loopback for the test.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "quillmarsh/rtc/testing/loopback_agents.hpp"
#include "quillmarsh/rtc/testing/until.hpp"
#include "quillmarsh/testing/co_assert.hpp"
#include "quillmarsh/rtc/net/bind_udp.hpp"
#include "quillmarsh/runtime/scheduler.hpp"

extern char** environ;

namespace quillmarsh::rtc::ice {
namespace {

using testing::LoopbackPeer;
using testing::loopback_config;
using namespace std::chrono_literals;
using testing::start;
using testing::start_pair;
using rtc::testing::until;

std::optional<std::string> find_turnserver() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/usr/sbin"}) {
        auto path = std::filesystem::path(dir) / "turnserver";
        if (::access(path.c_str(), X_OK) == 0) return path.string();
    }
    return std::nullopt;
}

std::uint16_t free_udp_port() {
    boost::asio::io_context io;
    return (*(*net::bind_udp(io.get_executor(), *net::SocketAddress::parse("127.0.0.1:0")))->local_address()).port;
}

// Starts turnserver with a test user and stops it when the fixture ends.
class TurnServerProcess {
public:
    bool start(const std::string& program, std::uint16_t port) {
        port_ = port;
        std::vector<std::string> args = {program,
                                         "--no-tls",
                                         "--no-dtls",
                                         "--listening-ip=127.0.0.1",
                                         "--relay-ip=127.0.0.1",
                                         fmt::format("--listening-port={}", port),
                                         "--min-port=49152",
                                         "--max-port=65535",
                                         "--allow-loopback-peers",
                                         "--no-cli",
                                         "-n",
                                         "--lt-cred-mech",
                                         "--user=u:p",
                                         "--realm=test",
                                         "--no-tcp",
                                         "--no-tcp-relay",
                                         "--relay-threads=1",
                                         "--pidfile=/dev/null",
                                         "--log-file=stdout"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0 && wait_ready();
    }

    ~TurnServerProcess() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) ::usleep(20000);
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }

    net::SocketAddress address() const { return {net::IpAddress::loopback(net::Family::V4), port_}; }

private:
    // Ready when it answers a binding request.
    bool wait_ready() {
        boost::asio::io_context io;
        auto probe = *net::bind_udp(io.get_executor(), *net::SocketAddress::parse("127.0.0.1:0"));
        bool answered = false;
        probe->async_receive([&](Result<net::Datagram> d) { answered = d.has_value(); });
        for (int i = 0; i < 100 && !answered; ++i) {
            (void)probe->send_to(stun::Message::request(stun::Method::Binding).encode(), address());
            io.run_for(std::chrono::milliseconds(50));
        }
        probe->close();
        return answered;
    }

    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

runtime::awaitable<void> relayed(net::SocketAddress server) {
    LoopbackPeer a, b;
    auto ca = loopback_config(true);
    auto cb = loopback_config(false);
    ca.agent.turn_servers = cb.agent.turn_servers = {TurnServer{server, "u", "p", "turn:" + server.to_string()}};
    // Only relayed candidates reach the other side, so every working pair goes through the server.
    a.forward = b.forward = [](const Candidate& c) -> std::optional<Candidate> {
        if (c.type != CandidateType::Relay) return std::nullopt;
        return c;
    };
    CO_ASSERT_TRUE(co_await start_pair(a, b, ca, cb));
    CO_ASSERT_TRUE(co_await until([&] { return a.connected() && b.connected(); }, 10000ms));

    a.send({0x80, 1, 2, 3});
    b.send({0x80, 4, 5, 6});
    CO_ASSERT_TRUE(co_await until([&] { return !a.received.empty() && !b.received.empty(); }, 3000ms));
    EXPECT_EQ(b.received[0], (Bytes{0x80, 1, 2, 3}));
    EXPECT_EQ(a.received[0], (Bytes{0x80, 4, 5, 6}));

    auto stats = a.stats();
    const PairStats* selected = nullptr;
    for (const auto& p : stats.pairs)
        if (p.id == stats.selected_pair_id) selected = &p;
    CO_ASSERT_TRUE(selected != nullptr);
    auto type_of = [](const std::vector<CandidateStats>& list, const std::string& id) {
        for (const auto& c : list)
            if (c.id == id) return c.candidate.type;
        return CandidateType::Host;
    };
    bool relayed = type_of(stats.local_candidates, selected->local_id) == CandidateType::Relay ||
                   type_of(stats.remote_candidates, selected->remote_id) == CandidateType::Relay;
    EXPECT_TRUE(relayed);
    // Statistics name the server of each relay candidate by its configured URL, and no other candidate.
    bool any_relay = false;
    for (const auto& c : stats.local_candidates) {
        bool relay = c.candidate.type == CandidateType::Relay;
        any_relay = any_relay || relay;
        EXPECT_EQ(c.url, relay ? "turn:" + server.to_string() : "") << c.id;
    }
    EXPECT_TRUE(any_relay);

    // Data keeps flowing once the channel binding replaces send indications.
    a.received.clear();
    b.received.clear();
    co_await runtime::sleep(300ms);
    b.send({0x80, 7});
    CO_ASSERT_TRUE(co_await until([&] { return !a.received.empty(); }, 3000ms));
    EXPECT_EQ(a.received[0], (Bytes{0x80, 7}));
    co_await a.close();
    co_await b.close();
}

TEST(TurnRelay, ConnectsThroughARealTurnServer) {
    auto program = find_turnserver();
    if (!program) GTEST_SKIP() << "turnserver is not installed";
    TurnServerProcess server;
    ASSERT_TRUE(server.start(*program, free_udp_port())) << "turnserver did not start";
    runtime::Runtime runtime({.worker_threads = 0});
    runtime.block_on(relayed(server.address()));
}

runtime::awaitable<void> wrong_password(net::SocketAddress server) {
    auto c = loopback_config(true);
    c.agent.turn_servers = {TurnServer{server, "u", "wrong"}};
    LoopbackPeer peer;
    CO_ASSERT_TRUE(co_await start(peer, c));
    CO_ASSERT_TRUE(co_await until([&] { return peer.gathering_complete; }, 5000ms));
    for (const auto& g : peer.gathered) EXPECT_NE(g.type, CandidateType::Relay);
    co_await peer.close();
}

TEST(TurnRelay, WrongPasswordGivesNoRelayCandidate) {
    auto program = find_turnserver();
    if (!program) GTEST_SKIP() << "turnserver is not installed";
    TurnServerProcess server;
    ASSERT_TRUE(server.start(*program, free_udp_port())) << "turnserver did not start";
    runtime::Runtime runtime({.worker_threads = 0});
    runtime.block_on(wrong_password(server.address()));
}

}  // namespace
}  // namespace quillmarsh::rtc::ice
