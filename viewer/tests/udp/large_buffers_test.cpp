#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include <sys/socket.h>

#include <boost/asio/io_context.hpp>

#include "quillmarsh/common/bytes.hpp"
#include "quillmarsh/common/log.hpp"
#include "udp_binding.hpp"
#include "udp/large_buffers.hpp"
#include "udp/peer_socket.hpp"
#include "udp/session_sockets.hpp"

namespace quillmarsh::viewer::udp {
namespace {

using namespace std::chrono_literals;
using rtc::net::Datagram;
using rtc::net::SocketAddress;
using rtc::net::UdpSocket;

SocketAddress address(std::string_view text) { return *SocketAddress::parse(text); }

// The kernel's options, or a refusal of the receive buffer; counts what was asked.
class RecordingOptions final : public SocketOptions {
public:
    bool refuse_receive_buffer = false;
    int send_buffer_calls = 0;
    Result<void> set_receive_buffer(int fd, int bytes) override {
        if (refuse_receive_buffer) return fail("no buffer space available");
        return system_socket_options().set_receive_buffer(fd, bytes);
    }
    Result<void> set_send_buffer(int fd, int bytes) override {
        ++send_buffer_calls;
        return system_socket_options().set_send_buffer(fd, bytes);
    }
    Result<int> receive_buffer(int fd) override { return system_socket_options().receive_buffer(fd); }
    Result<bool> reuse_address(int fd) override { return system_socket_options().reuse_address(fd); }
};

// A socket bound to an interface address the test machine need not have; it records what it sends.
class InterfaceSocket final : public UdpSocket {
public:
    explicit InterfaceSocket(SocketAddress local) : local_(local), fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {}
    ~InterfaceSocket() override { ::close(fd_); }
    Result<SocketAddress> local_address() const override { return local_; }
    Result<void> send_to(std::span<const std::uint8_t> bytes, const SocketAddress& to) override {
        sent.push_back({to, Bytes(bytes.begin(), bytes.end())});
        return {};
    }
    void async_receive(std::function<void(Result<Datagram>)> handler) override { pending = std::move(handler); }
    void close() override {
        if (auto handler = std::exchange(pending, nullptr)) handler(fail("socket closed", ErrorKind::Cancelled));
    }
    int native_handle() override { return fd_; }

    std::vector<Datagram> sent;
    std::function<void(Result<Datagram>)> pending;

private:
    SocketAddress local_;
    int fd_;
};

struct LargeBuffersTest : ::testing::Test {
    boost::asio::io_context io;
    RecordingOptions options;
    LargeBuffers wrapper{options};
    // The sibling is bound where the stack would bind it: on the test's context.
    rtc::net::BindUdp beside = [this](const SocketAddress& at) { return rtc::net::bind_udp(io.get_executor(), at); };

    std::shared_ptr<UdpSocket> bind(std::string_view text) { return *rtc::net::bind_udp(io.get_executor(), address(text)); }

    // The next datagram on `socket`, running the context until it comes.
    Result<Datagram> receive(UdpSocket& socket) {
        std::optional<Result<Datagram>> got;
        socket.async_receive([&](Result<Datagram> r) { got = std::move(r); });
        for (int i = 0; i < 200 && !got; ++i) {
            io.restart();
            io.run_for(10ms);
        }
        if (!got) return fail("nothing arrived");
        return std::move(*got);
    }
};

TEST_F(LargeBuffersTest, AnyAddressIsRegisteredAsLoopbackWithItsPort) {
    auto bound = bind("0.0.0.0:0");
    const auto port = (*bound->local_address()).port;
    auto wrapped = *wrapper.wrap(bound, beside);
    auto* peer = dynamic_cast<PeerSocket*>(wrapped.get());
    ASSERT_NE(peer, nullptr);
    EXPECT_FALSE(peer->has_loopback());
    EXPECT_EQ(peer->seen_as(), (SocketAddress{rtc::net::IpAddress::loopback(rtc::net::Family::V4), port}));
    EXPECT_TRUE(session_socket_filter(peer->seen_as()));
    wrapped.reset();
    EXPECT_FALSE(session_socket_filter(SocketAddress{rtc::net::IpAddress::loopback(rtc::net::Family::V4), port}));
}

TEST_F(LargeBuffersTest, LoopbackSocketIsRegisteredAsItself) {
    auto bound = bind("127.0.0.1:0");
    const auto local = *bound->local_address();
    auto wrapped = *wrapper.wrap(bound, beside);
    auto* peer = dynamic_cast<PeerSocket*>(wrapped.get());
    ASSERT_NE(peer, nullptr);
    EXPECT_FALSE(peer->has_loopback());
    EXPECT_TRUE(session_socket_filter(local));
}

TEST_F(LargeBuffersTest, Ipv6AndReusedSocketsAreLeftBare) {
    auto v6 = bind("[::1]:0");
    auto wrapped_v6 = *wrapper.wrap(v6, beside);
    EXPECT_EQ(wrapped_v6, v6);
    EXPECT_FALSE(session_socket_filter(*v6->local_address()));

    auto reused = bind("127.0.0.1:0");
    int on = 1;
    ASSERT_EQ(::setsockopt(reused->native_handle(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on), 0);
    auto wrapped_reused = *wrapper.wrap(reused, beside);
    EXPECT_EQ(wrapped_reused, reused);
    EXPECT_FALSE(session_socket_filter(*reused->local_address()));
}

TEST_F(LargeBuffersTest, InterfaceSocketTalksToLoopbackThroughItsSibling) {
    auto inner = std::make_shared<InterfaceSocket>(address("192.168.1.20:50000"));
    auto wrapped = *wrapper.wrap(inner, beside);
    auto* peer = dynamic_cast<PeerSocket*>(wrapped.get());
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(peer->has_loopback());
    EXPECT_EQ(peer->seen_as().ip.to_string(), "127.0.0.1");
    EXPECT_NE(peer->seen_as().port, 0);
    EXPECT_TRUE(session_socket_filter(peer->seen_as()));
    EXPECT_EQ(*peer->local_address(), address("192.168.1.20:50000"));

    auto tunnel = bind("127.0.0.1:0");
    auto other_loopback = bind("127.5.5.5:0");
    const Bytes hello{1, 2, 3};
    ASSERT_TRUE(peer->send_to(hello, *tunnel->local_address()));
    ASSERT_TRUE(peer->send_to(hello, *other_loopback->local_address()));
    ASSERT_TRUE(peer->send_to(hello, address("192.168.1.1:3478")));
    EXPECT_EQ((*receive(*tunnel)).from, peer->seen_as());
    EXPECT_EQ((*receive(*other_loopback)).from, peer->seen_as());
    ASSERT_EQ(inner->sent.size(), 1u);
    EXPECT_EQ(inner->sent[0].from, address("192.168.1.1:3478"));

    // The tunnel's answer and the router's datagram both reach the stack, one per receive.
    ASSERT_TRUE(tunnel->send_to(Bytes{9}, peer->seen_as()));
    auto first = receive(*wrapped);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->from, *tunnel->local_address());
    std::optional<Result<Datagram>> second;
    wrapped->async_receive([&](Result<Datagram> r) { second = std::move(r); });
    ASSERT_TRUE(inner->pending);
    std::exchange(inner->pending, nullptr)(Datagram{address("192.168.1.1:3478"), Bytes{7}});
    ASSERT_TRUE(second && *second);
    EXPECT_EQ((**second).bytes, Bytes{7});

    const auto seen_as = peer->seen_as();
    wrapped.reset();
    EXPECT_FALSE(session_socket_filter(seen_as));
}

TEST_F(LargeBuffersTest, RefusedReceiveBufferWarnsAndTheSocketIsStillUsed) {
    log::Capture capture;
    options.refuse_receive_buffer = true;
    auto wrapped = *wrapper.wrap(bind("127.0.0.1:0"), beside);
    EXPECT_TRUE(capture.contains("UDP buffers not enlarged: no buffer space available"));
    EXPECT_EQ(options.send_buffer_calls, 0);
    auto* peer = dynamic_cast<PeerSocket*>(wrapped.get());
    ASSERT_NE(peer, nullptr);
    auto receiver = bind("127.0.0.1:0");
    ASSERT_TRUE(wrapped->send_to(Bytes{1}, *receiver->local_address()));
    EXPECT_EQ((*receive(*receiver)).from, peer->seen_as());
}

TEST_F(LargeBuffersTest, ReceiveBufferSizeIsLoggedOncePerProcess) {
    log::Capture capture;
    std::vector<std::shared_ptr<UdpSocket>> sockets;
    for (int i = 0; i < 4; ++i) sockets.push_back(*wrapper.wrap(bind("127.0.0.1:0"), beside));
    EXPECT_LE(capture.count("UDP receive buffer"), 1u);
    capture.clear();
    sockets.push_back(*wrapper.wrap(bind("127.0.0.1:0"), beside));
    EXPECT_EQ(capture.count("UDP receive buffer"), 0u);
}

}  // namespace
}  // namespace quillmarsh::viewer::udp
