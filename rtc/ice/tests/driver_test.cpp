#include "quillmarsh/rtc/ice/driver.hpp"

#include <gtest/gtest.h>

#include "loopback.hpp"

namespace quillmarsh::rtc::ice {
namespace {

using testing::LoopbackPeer;
using testing::loopback_config;
using testing::run_until;
using testing::start_pair;

TEST(Driver, TwoAgentsConnectOverLoopbackHostCandidates) {
    boost::asio::io_context io;
    LoopbackPeer a, b;
    std::vector<net::SocketAddress> wrapped;
    auto ca = loopback_config(true);
    ca.wrapper = [&](std::shared_ptr<net::UdpSocket> s) -> Result<std::shared_ptr<net::UdpSocket>> {
        wrapped.push_back(*s->local_address());
        return s;
    };
    start_pair(io, a, b, ca, loopback_config(false));
    ASSERT_EQ(wrapped, a.driver->local_addresses());
    ASSERT_TRUE(run_until(io, [&] { return a.connected() && b.connected(); }, 5000ms));

    a.driver->send({0x80, 'h', 'i'});
    b.driver->send({0x80, 'y', 'o'});
    ASSERT_TRUE(run_until(io, [&] { return !a.received.empty() && !b.received.empty(); }, 2000ms));
    EXPECT_EQ(b.received[0], (Bytes{0x80, 'h', 'i'}));
    EXPECT_EQ(a.received[0], (Bytes{0x80, 'y', 'o'}));

    std::optional<AgentStats> stats;
    a.driver->stats([&](AgentStats s) { stats = std::move(s); });
    ASSERT_TRUE(run_until(io, [&] { return stats.has_value(); }, 1000ms));
    ASSERT_FALSE(stats->selected_pair_id.empty());
    for (const auto& p : stats->pairs) {
        if (p.id == stats->selected_pair_id) {
            EXPECT_TRUE(p.current_round_trip_time.has_value());
        }
    }
    EXPECT_EQ(stats->local_candidates.at(0).candidate.port, a.driver->local_addresses().at(0).port);
    a.driver->close();
    b.driver->close();
    io.run_for(std::chrono::milliseconds(20));
}

TEST(Driver, ConnectsOverIpv6Loopback) {
    boost::asio::io_context io;
    if (!net::bind_udp(io, *net::SocketAddress::parse("[::1]:0"))) GTEST_SKIP() << "no IPv6 loopback";
    LoopbackPeer a, b;
    auto ca = loopback_config(true);
    auto cb = loopback_config(false);
    ca.bind = cb.bind = {*net::SocketAddress::parse("[::1]:0")};
    start_pair(io, a, b, ca, cb);
    ASSERT_TRUE(run_until(io, [&] { return a.connected() && b.connected(); }, 5000ms));
    EXPECT_EQ(a.gathered.at(0).address, "::1");
    a.driver->close();
    b.driver->close();
    io.run_for(std::chrono::milliseconds(20));
}

TEST(Driver, FailsToStartWhenTheWrapperRefusesASocket) {
    boost::asio::io_context io;
    auto c = loopback_config(true);
    c.wrapper = [](std::shared_ptr<net::UdpSocket>) -> Result<std::shared_ptr<net::UdpSocket>> { return fail("refused"); };
    auto driver = Driver::start(io, c, nullptr);
    ASSERT_FALSE(driver);
    EXPECT_NE(driver.error().chain_text().find("could not start ICE"), std::string::npos);
}

TEST(Driver, GathersAServerReflexiveCandidateFromALoopbackStunResponder) {
    boost::asio::io_context io;
    // The tiny responder: every binding request gets the sender's address back.
    auto responder = *net::bind_udp(io, *net::SocketAddress::parse("127.0.0.1:0"));
    std::function<void(Result<net::Datagram>)> serve = [&](Result<net::Datagram> d) {
        if (!d) return;
        if (auto request = stun::Message::parse(d->bytes); request && request->cls() == stun::Class::Request) {
            auto response = stun::Message::response_to(*request, stun::Class::Success);
            response.add_xor_address(stun::attr::kXorMappedAddress, d->from);
            (void)responder->send_to(response.encode(std::nullopt, true), d->from);
        }
        responder->async_receive(serve);
    };
    responder->async_receive(serve);

    auto c = loopback_config(true);
    c.agent.stun_servers = {*responder->local_address()};
    LoopbackPeer peer;
    peer.driver = *Driver::start(io, c, [&](const Event& e) { peer.on_event(e); });
    ASSERT_TRUE(run_until(io, [&] { return peer.gathering_complete; }, 3000ms));
    auto local = peer.driver->local_addresses().at(0);
    std::optional<Candidate> srflx;
    for (const auto& g : peer.gathered)
        if (g.type == CandidateType::ServerReflexive) srflx = g;
    ASSERT_TRUE(srflx);
    EXPECT_EQ(srflx->socket_address(), local);
    EXPECT_EQ(srflx->related_address, "127.0.0.1");
    EXPECT_EQ(srflx->related_port, local.port);
    peer.driver->close();
    responder->close();
    io.run_for(std::chrono::milliseconds(20));
}

}  // namespace
}  // namespace quillmarsh::rtc::ice
