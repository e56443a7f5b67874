#include "quillmarsh/rtc/ice/driver.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include "quillmarsh/rtc/testing/loopback_agents.hpp"
#include "quillmarsh/rtc/testing/until.hpp"
#include "quillmarsh/testing/co_assert.hpp"
#include "udp_binding.hpp"
#include "quillmarsh/runtime/scheduler.hpp"
#include "quillmarsh/test_support/stun_responder.hpp"

namespace quillmarsh::rtc::ice {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackPeer;
using testing::loopback_config;
using testing::start;
using testing::start_pair;
using rtc::testing::until;

// What a program's wrapper may return: its own socket around the stack's, here counting datagrams.
class CountingSocket final : public net::UdpSocket {
public:
    explicit CountingSocket(std::shared_ptr<net::UdpSocket> inner) : inner_(std::move(inner)) {}
    Result<net::SocketAddress> local_address() const override { return inner_->local_address(); }
    Result<void> send_to(std::span<const std::uint8_t> bytes, const net::SocketAddress& to) override {
        ++sent;
        return inner_->send_to(bytes, to);
    }
    void async_receive(std::function<void(Result<net::Datagram>)> handler) override {
        inner_->async_receive([this, handler = std::move(handler)](Result<net::Datagram> d) {
            if (d) ++received;
            handler(std::move(d));
        });
    }
    void close() override { inner_->close(); }
    int native_handle() override { return inner_->native_handle(); }

    int sent = 0;
    int received = 0;

private:
    std::shared_ptr<net::UdpSocket> inner_;
};

void run(runtime::awaitable<void> scenario) {
    runtime::Runtime runtime({.worker_threads = 0});
    runtime.block_on(std::move(scenario));
}

// A socket on the running task's executor, for the tests' own responders.
runtime::awaitable<std::shared_ptr<net::UdpSocket>> loopback_socket() {
    auto executor = co_await boost::asio::this_coro::executor;
    co_return *net::bind_udp(executor, *net::SocketAddress::parse("127.0.0.1:0"));
}

runtime::awaitable<void> two_agents_connect() {
    LoopbackPeer a, b;
    std::vector<net::SocketAddress> wrapped;
    std::vector<std::shared_ptr<CountingSocket>> counting;
    auto ca = loopback_config(true);
    ca.wrapper = [&](std::shared_ptr<net::UdpSocket> s, const net::BindUdp&) -> Result<std::shared_ptr<net::UdpSocket>> {
        wrapped.push_back(*s->local_address());
        counting.push_back(std::make_shared<CountingSocket>(s));
        return counting.back();
    };
    CO_ASSERT_TRUE(co_await start_pair(a, b, ca, loopback_config(false)));
    EXPECT_EQ(wrapped, a.driver->local_addresses());
    CO_ASSERT_TRUE(co_await until([&] { return a.connected() && b.connected(); }, 5000ms));

    a.send({0x80, 'h', 'i'});
    b.send({0x80, 'y', 'o'});
    CO_ASSERT_TRUE(co_await until([&] { return !a.received.empty() && !b.received.empty(); }, 2000ms));
    EXPECT_EQ(b.received[0], (Bytes{0x80, 'h', 'i'}));
    EXPECT_EQ(a.received[0], (Bytes{0x80, 'y', 'o'}));

    auto stats = a.stats();
    CO_ASSERT_FALSE(stats.selected_pair_id.empty());
    for (const auto& p : stats.pairs) {
        if (p.id == stats.selected_pair_id) {
            EXPECT_TRUE(p.current_round_trip_time.has_value());
        }
    }
    EXPECT_EQ(stats.local_candidates.at(0).candidate.port, a.driver->local_addresses().at(0).port);
    // Every datagram went through the program's socket.
    EXPECT_GT(counting.at(0)->sent, 0);
    EXPECT_GT(counting.at(0)->received, 0);
    co_await a.close();
    co_await b.close();
}

TEST(Driver, TwoAgentsConnectOverLoopbackHostCandidates) { run(two_agents_connect()); }

runtime::awaitable<void> ipv6_loopback() {
    LoopbackPeer a, b;
    auto ca = loopback_config(true);
    auto cb = loopback_config(false);
    ca.bind = cb.bind = {*net::SocketAddress::parse("[::1]:0")};
    CO_ASSERT_TRUE(co_await start_pair(a, b, ca, cb));
    CO_ASSERT_TRUE(co_await until([&] { return a.connected() && b.connected(); }, 5000ms));
    EXPECT_EQ(a.gathered.at(0).address, "::1");
    co_await a.close();
    co_await b.close();
}

TEST(Driver, ConnectsOverIpv6Loopback) {
    boost::asio::io_context io;
    if (!net::bind_udp(io.get_executor(), *net::SocketAddress::parse("[::1]:0"))) GTEST_SKIP() << "no IPv6 loopback";
    run(ipv6_loopback());
}

runtime::awaitable<void> mdns_candidate() {
    // Answers every A question with 127.0.0.1, to whoever asked (a one-shot query gets a unicast answer).
    auto responder = co_await loopback_socket();
    int questions = 0;
    std::function<void(Result<net::Datagram>)> serve = [&](Result<net::Datagram> d) {
        if (!d) return;
        const auto& q = d->bytes;
        if (q.size() > 16 && q[q.size() - 3] == 1) {
            ++questions;
            Bytes r = {0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0};
            r.insert(r.end(), q.begin() + 12, q.end() - 4);
            for (std::uint8_t v : {0, 1, 0x80, 1, 0, 0, 0, 120, 0, 4, 127, 0, 0, 1}) r.push_back(v);
            (void)responder->send_to(r, d->from);
        }
        responder->async_receive(serve);
    };
    responder->async_receive(serve);

    LoopbackPeer a, b;
    auto ca = loopback_config(true);
    ca.resolve_mdns = true;
    ca.agent.mdns_destination = *responder->local_address();
    // The answerer hides its address behind a name, as browsers do.
    b.forward = [](const Candidate& c) -> std::optional<Candidate> {
        auto hidden = c;
        hidden.address = "0b5e7c1a-94d2-4e4b-8f33-2a5c9d1e7f60.local";
        return hidden;
    };
    CO_ASSERT_TRUE(co_await start_pair(a, b, ca, loopback_config(false)));
    EXPECT_EQ(a.driver->local_addresses().size(), 2u);  // the host socket and the query socket
    CO_ASSERT_TRUE(co_await until([&] { return a.connected() && b.connected(); }, 5000ms));
    EXPECT_GE(questions, 1);
    co_await a.close();
    co_await b.close();
    responder->close();
}

TEST(Driver, ResolvesAnMdnsCandidateThroughALoopbackResponder) { run(mdns_candidate()); }

runtime::awaitable<void> wrapper_refuses() {
    auto c = loopback_config(true);
    c.wrapper = [](std::shared_ptr<net::UdpSocket>, const net::BindUdp&) -> Result<std::shared_ptr<net::UdpSocket>> { return fail("refused"); };
    auto driver = co_await Driver::bind(c);
    CO_ASSERT_FALSE(driver);
    EXPECT_NE(driver.error().chain_text().find("could not start ICE"), std::string::npos);
}

TEST(Driver, FailsToStartWhenTheWrapperRefusesASocket) { run(wrapper_refuses()); }

runtime::awaitable<void> server_reflexive() {
    auto responder = test_support::StunResponder::start();
    CO_ASSERT_TRUE(responder);

    // Two sockets, one of them on a fixed port: each gets its own host and server-reflexive candidate.
    auto fixed = co_await loopback_socket();
    auto fixed_address = *fixed->local_address();
    fixed->close();
    auto c = loopback_config(true);
    c.bind = {*net::SocketAddress::parse("127.0.0.1:0"), fixed_address};
    c.agent.stun_servers = {(*responder)->address()};
    LoopbackPeer peer;
    CO_ASSERT_TRUE(co_await start(peer, c));
    CO_ASSERT_TRUE(co_await until([&] { return peer.gathering_complete; }, 3000ms));
    auto locals = peer.driver->local_addresses();
    CO_ASSERT_TRUE(locals.size() == 2u);
    EXPECT_EQ(locals[1], fixed_address);
    std::vector<std::string> seen;
    for (const auto& g : peer.gathered)
        seen.push_back(fmt::format("{} {}:{} {}:{}", type_name(g.type), g.address, g.port, g.related_address.value_or("-"),
                                   g.related_port.value_or(0)));
    std::sort(seen.begin(), seen.end());
    std::vector<std::string> expected;
    for (const auto& l : locals) {
        expected.push_back(fmt::format("host {} -:0", l));
        expected.push_back(fmt::format("srflx {} 127.0.0.1:{}", l, l.port));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);
    EXPECT_GE((*responder)->requests_answered(), 2);
    co_await peer.close();
}

TEST(Driver, GathersAServerReflexiveCandidateFromALoopbackStunResponder) { run(server_reflexive()); }

}  // namespace
}  // namespace quillmarsh::rtc::ice
