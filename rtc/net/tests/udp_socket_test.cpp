#include "udp_binding.hpp"

#include <functional>

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

namespace quillmarsh::rtc::net {
namespace {

SocketAddress addr(std::string_view text) { return *SocketAddress::parse(text); }

std::uint16_t free_port() {
    boost::asio::io_context io;
    auto s = bind_udp(io.get_executor(), addr("127.0.0.1:0"));
    return (*(*s)->local_address()).port;
}

TEST(BindUdpSockets, BindsTheExactListThroughTheWrapper) {
    boost::asio::io_context io;
    std::uint16_t fixed = free_port();
    std::vector<SocketAddress> list = {addr("127.0.0.1:0"), SocketAddress{addr("127.0.0.1:0").ip, fixed}};
    std::vector<SocketAddress> wrapped;
    auto sockets = bind_udp_sockets(io.get_executor(), list, [&](std::shared_ptr<UdpSocket> s, const BindUdp&) -> Result<std::shared_ptr<UdpSocket>> {
        wrapped.push_back(*s->local_address());
        return s;
    });
    ASSERT_TRUE(sockets) << sockets.error().chain_text();
    ASSERT_EQ(sockets->size(), 2u);
    EXPECT_NE((*sockets)[0].local.port, 0);
    EXPECT_EQ((*sockets)[1].local, (SocketAddress{addr("127.0.0.1:0").ip, fixed}));
    EXPECT_EQ(wrapped, (std::vector<SocketAddress>{(*sockets)[0].local, (*sockets)[1].local}));
}

TEST(BindUdpSockets, FailsWholeWhenAnAddressIsTaken) {
    boost::asio::io_context io;
    auto taken = bind_udp(io.get_executor(), addr("127.0.0.1:0"));
    auto taken_address = *(*taken)->local_address();
    std::vector<SocketAddress> list = {addr("127.0.0.1:0"), taken_address};
    auto sockets = bind_udp_sockets(io.get_executor(), list, nullptr);
    ASSERT_FALSE(sockets);
    EXPECT_NE(sockets.error().chain_text().find(fmt::format("could not bind UDP {}", taken_address)), std::string::npos);
}

TEST(BindUdpSockets, CanLeaveOutWhatCannotBeBound) {
    boost::asio::io_context io;
    auto taken = bind_udp(io.get_executor(), addr("127.0.0.1:0"));
    std::vector<SocketAddress> list = {*(*taken)->local_address(), addr("127.0.0.1:0")};
    auto sockets = bind_udp_sockets(io.get_executor(), list, nullptr, OnBindFailure::Skip);
    ASSERT_TRUE(sockets);
    ASSERT_EQ(sockets->size(), 1u);
    EXPECT_NE((*sockets)[0].local, list[0]);
    std::vector<SocketAddress> only_taken = {list[0]};
    EXPECT_FALSE(bind_udp_sockets(io.get_executor(), only_taken, nullptr, OnBindFailure::Skip));
}

TEST(BindUdpSockets, AWrapperFailureFailsTheBind) {
    boost::asio::io_context io;
    std::vector<SocketAddress> list = {addr("127.0.0.1:0")};
    auto sockets = bind_udp_sockets(io.get_executor(), list, [](std::shared_ptr<UdpSocket>, const BindUdp&) -> Result<std::shared_ptr<UdpSocket>> {
        return fail("no buffers");
    });
    ASSERT_FALSE(sockets);
    EXPECT_NE(sockets.error().chain_text().find("no buffers"), std::string::npos);
}

TEST(BindUdpSockets, TheWrapperBindsItsSiblingsWhereTheStackBindsItsOwn) {
    boost::asio::io_context io;
    std::vector<SocketAddress> list = {addr("127.0.0.1:0")};
    std::shared_ptr<UdpSocket> sibling;
    auto sockets = bind_udp_sockets(io.get_executor(), list, [&](std::shared_ptr<UdpSocket> s, const BindUdp& bind) -> Result<std::shared_ptr<UdpSocket>> {
        auto made = bind(addr("127.0.0.1:0"));
        if (!made) return fail(std::move(made.error()));
        sibling = std::move(*made);
        return s;
    });
    ASSERT_TRUE(sockets) << sockets.error().chain_text();
    ASSERT_TRUE(sibling);
    std::optional<Datagram> got;
    sibling->async_receive([&](Result<Datagram> d) { got = *d; });
    const std::uint8_t hello[] = {'h', 'i'};
    ASSERT_TRUE((*sockets)[0].socket->send_to(hello, *sibling->local_address()));
    io.run_for(std::chrono::seconds(2));
    ASSERT_TRUE(got);  // served by the same executor as the stack's socket
    EXPECT_EQ(got->from, (*sockets)[0].local);
}

TEST(UdpSocket, SendsAndReceivesOnLoopback) {
    boost::asio::io_context io;
    auto a = *bind_udp(io.get_executor(), addr("127.0.0.1:0"));
    auto b = *bind_udp(io.get_executor(), addr("127.0.0.1:0"));
    std::optional<Datagram> got;
    b->async_receive([&](Result<Datagram> d) { got = *d; });
    const std::uint8_t hello[] = {'h', 'i'};
    ASSERT_TRUE(a->send_to(hello, *b->local_address()));
    io.run_for(std::chrono::seconds(2));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->from, *a->local_address());
    EXPECT_EQ(got->bytes, (std::vector<std::uint8_t>{'h', 'i'}));
}

// Receives datagrams on `socket` until `count` came or the socket fell silent.
void receive_some(const std::shared_ptr<UdpSocket>& socket, std::size_t count, std::vector<Datagram>& got) {
    socket->async_receive([&, socket, count](Result<Datagram> d) {
        if (!d) return;
        got.push_back(std::move(*d));
        if (got.size() < count) receive_some(socket, count, got);
    });
}

TEST(UdpSocket, SendBatchDeliversInOrderAndLeavesOutWhatFails) {
    struct Case {
        const char* name;
        std::size_t count;
        std::optional<std::size_t> unsendable;  // sent to an IPv6 address from an IPv4 socket
    };
    const Case cases[] = {
        {"all reach", 3, std::nullopt},
        {"a failure in the middle is left out", 4, 1},
        {"a failure first is left out", 2, 0},
        {"more than one kernel call", 130, 64},
    };
    for (const auto& c : cases) {
        boost::asio::io_context io;
        auto a = *bind_udp(io.get_executor(), addr("127.0.0.1:0"));
        auto b = *bind_udp(io.get_executor(), addr("127.0.0.1:0"));
        std::vector<std::vector<std::uint8_t>> payloads;
        std::vector<OutgoingDatagram> batch;
        for (std::size_t i = 0; i < c.count; ++i) payloads.push_back({static_cast<std::uint8_t>(i), 7});
        for (std::size_t i = 0; i < c.count; ++i)
            batch.push_back({payloads[i], i == c.unsendable ? addr("[::1]:9") : *b->local_address()});
        const std::size_t expected = c.count - (c.unsendable ? 1 : 0);
        EXPECT_EQ(a->send_batch(batch), expected) << c.name;
        std::vector<Datagram> got;
        receive_some(b, expected, got);
        io.run_for(std::chrono::seconds(2));
        std::vector<std::vector<std::uint8_t>> received, wanted;
        for (const auto& d : got) received.push_back(d.bytes);
        for (std::size_t i = 0; i < c.count; ++i)
            if (i != c.unsendable) wanted.push_back(payloads[i]);
        EXPECT_EQ(received, wanted) << c.name;
    }
}

TEST(UdpSocket, DatagramsReadTogetherArriveWholeAndInOrderAndNoneAfterClose) {
    boost::asio::io_context io;
    auto a = *bind_udp(io.get_executor(), addr("127.0.0.1:0"));
    auto b = *bind_udp(io.get_executor(), addr("127.0.0.1:0"));
    // Sizes from one byte to near the largest datagram, more than one kernel read holds.
    const std::size_t sizes[] = {1, 1200, 60000, 9000, 3, 1500, 65000, 2, 1200, 1200, 500, 40000, 7, 1, 1, 1, 1, 1, 1, 1300};
    std::vector<std::vector<std::uint8_t>> sent;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        sent.emplace_back(sizes[i], static_cast<std::uint8_t>(i));
        ASSERT_TRUE(a->send_to(sent.back(), *b->local_address()));
    }
    // Each receive is asked for from the last one's handler, as the stack's driver does; none is
    // answered from inside the call that asked for it.
    std::vector<std::vector<std::uint8_t>> received;
    bool asking = false, answered_inside = false;
    std::function<void()> ask = [&] {
        asking = true;
        b->async_receive([&](Result<Datagram> d) {
            answered_inside = answered_inside || asking;
            if (!d) return;
            received.push_back(std::move(d->bytes));
            if (received.size() < std::size(sizes) - 1) ask();
        });
        asking = false;
    };
    ask();
    io.run_for(std::chrono::seconds(2));
    EXPECT_EQ(received, std::vector(sent.begin(), sent.end() - 1));
    EXPECT_FALSE(answered_inside);
    // The last one may already wait in the socket's hands: a closed socket gives it no more.
    b->close();
    std::optional<Result<Datagram>> after;
    b->async_receive([&](Result<Datagram> d) { after = std::move(d); });
    io.restart();
    io.run_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(after);
    ASSERT_FALSE(*after);
    EXPECT_EQ(after->error().kind(), ErrorKind::Cancelled);
}

TEST(ParseBindList, RefusesANonAddress) {
    std::vector<std::string> good = {"0.0.0.0:0", "[::]:0", "10.0.0.2:47821"};
    EXPECT_EQ(parse_bind_list(good)->size(), 3u);
    std::vector<std::string> bad = {"0.0.0.0:0", "eth0"};
    EXPECT_FALSE(parse_bind_list(bad));
}

}  // namespace
}  // namespace quillmarsh::rtc::net
