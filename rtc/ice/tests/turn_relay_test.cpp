// A relayed connection through a real TURN server (coturn) started on loopback for the test.
#include <gtest/gtest.h>

#include "quillmarsh/rtc/testing/loopback_agents.hpp"
#include "quillmarsh/rtc/testing/until.hpp"
#include "quillmarsh/testing/co_assert.hpp"
#include "quillmarsh/runtime/scheduler.hpp"
#include "quillmarsh/test_support/turn_server.hpp"

namespace quillmarsh::rtc::ice {
namespace {

using testing::LoopbackPeer;
using testing::loopback_config;
using namespace std::chrono_literals;
using testing::start;
using testing::start_pair;
using rtc::testing::until;

// coturn on loopback over UDP only.
std::unique_ptr<test_support::TurnServer> start_turn_server() {
    auto started = test_support::TurnServer::start({});
    EXPECT_TRUE(started) << started.error().chain_text();
    return started ? std::move(*started) : nullptr;
}

net::SocketAddress address_of(const test_support::TurnServer& server) {
    return {net::IpAddress::loopback(net::Family::V4), server.port()};
}

runtime::awaitable<void> relayed(net::SocketAddress server) {
    LoopbackPeer a, b;
    auto ca = loopback_config(true);
    auto cb = loopback_config(false);
    const TurnServer entry{server, std::string(test_support::kTurnUser), std::string(test_support::kTurnPassword),
                           "turn:" + server.to_string()};
    ca.agent.turn_servers = cb.agent.turn_servers = {entry};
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
    if (!test_support::TurnServer::find_program()) GTEST_SKIP() << "turnserver is not installed";
    auto server = start_turn_server();
    ASSERT_TRUE(server);
    runtime::Runtime runtime({.worker_threads = 0});
    runtime.block_on(relayed(address_of(*server)));
}

runtime::awaitable<void> wrong_password(net::SocketAddress server) {
    auto c = loopback_config(true);
    c.agent.turn_servers = {TurnServer{server, std::string(test_support::kTurnUser), "wrong"}};
    LoopbackPeer peer;
    CO_ASSERT_TRUE(co_await start(peer, c));
    CO_ASSERT_TRUE(co_await until([&] { return peer.gathering_complete; }, 5000ms));
    for (const auto& g : peer.gathered) EXPECT_NE(g.type, CandidateType::Relay);
    co_await peer.close();
}

TEST(TurnRelay, WrongPasswordGivesNoRelayCandidate) {
    if (!test_support::TurnServer::find_program()) GTEST_SKIP() << "turnserver is not installed";
    auto server = start_turn_server();
    ASSERT_TRUE(server);
    runtime::Runtime runtime({.worker_threads = 0});
    runtime.block_on(wrong_password(address_of(*server)));
}

}  // namespace
}  // namespace quillmarsh::rtc::ice
