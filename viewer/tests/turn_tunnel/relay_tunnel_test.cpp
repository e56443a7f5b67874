#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/this_coro.hpp>

#include "quillmarsh/common/bytes.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/local_backend/test_authority.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "quillmarsh/runtime/testing/eventually.hpp"
#include "support/fake_turn_server.hpp"
#include "turn_tunnel/relay_tunnel.hpp"
#include "udp/session_sockets.hpp"

namespace quillmarsh::viewer::turn_tunnel {
namespace {

namespace rt = quillmarsh::runtime;
using namespace std::chrono_literals;
using rt::testing::co_eventually;
using rtc::net::SocketAddress;

// Waits run the runtime turn by turn: the virtual clock stands still meanwhile.
constexpr std::chrono::milliseconds kEachTurn = 0ms;

SocketAddress address(std::string_view text) { return *SocketAddress::parse(text); }

Bytes stun(std::uint16_t type, std::uint8_t id) {
    Bytes b{static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type), 0, 0, 0x21, 0x12, 0xA4, 0x42};
    b.resize(20, id);
    return b;
}
const Bytes kPadded{0x40, 0x00, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0};

Bytes join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A local ICE socket of the session (or a foreign one) on 127.0.0.1.
class LocalPeer {
public:
    explicit LocalPeer(bool of_session = true) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0)) {
        sockaddr_in any{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
        ::bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any);
        socklen_t length = sizeof any;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&any), &length);
        address_ = *SocketAddress::from_sockaddr(reinterpret_cast<sockaddr*>(&any));
        if (of_session) udp::register_session_socket(address_);
    }
    ~LocalPeer() {
        udp::unregister_session_socket(address_);
        ::close(fd_);
    }
    const SocketAddress& address() const { return address_; }
    void send(const Bytes& bytes, const SocketAddress& to) const {
        sockaddr_storage name{};
        const unsigned length = to.to_sockaddr(name);
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&name), length);
    }
    std::optional<Bytes> take() const {
        Bytes buffer(65536);
        const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0) return std::nullopt;
        buffer.resize(static_cast<std::size_t>(n));
        return buffer;
    }

private:
    int fd_;
    SocketAddress address_;
};


// Lets what the loopback sockets carry reach every task (100 ms of real time); the clock stands still.
rt::awaitable<void> settle(std::chrono::milliseconds real = 100ms) {
    const auto until = std::chrono::steady_clock::now() + real;
    while (std::chrono::steady_clock::now() < until) co_await rt::yield_now();
}

// Datagrams sent, then the clock moved on by `by`.
rt::awaitable<void> settle_and_advance(rt::VirtualClock& clock, rt::Duration by) {
    co_await settle();
    clock.advance(by);
}

// Moves the clock on 100 ms at a time until `done` holds (at most 10 s of virtual time): for
// waits behind work of unknown length, like loading the root certificates.
template <class F>
rt::awaitable<bool> advance_until(rt::VirtualClock& clock, F done) {
    for (int step = 0; step < 100; ++step) {
        if (done()) co_return true;
        co_await settle(20ms);
        clock.advance(100ms);
    }
    co_return done();
}

// The datagrams a peer has received once `count` arrived (or what came within the limit).
rt::awaitable<std::vector<Bytes>> datagrams(const LocalPeer& peer, std::size_t count) {
    std::vector<Bytes> got;
    co_await co_eventually([&] {
        while (auto d = peer.take()) got.push_back(std::move(*d));
        return got.size() >= count;
    }, kEachTurn);
    co_return got;
}

Resolver to_port(std::uint16_t port) {
    return [port](const std::string&, std::uint16_t) -> Result<std::vector<SocketAddress>> {
        return std::vector{SocketAddress{rtc::net::IpAddress::loopback(rtc::net::Family::V4), port}};
    };
}

void run(rt::awaitable<void> (*story)(rt::VirtualClock&)) {
    rt::VirtualClock clock;
    rt::Runtime runtime({.worker_threads = 0});
    runtime.block_on(story(clock));
}

rt::awaitable<void> tcp_story(rt::VirtualClock& clock) {
    log::Capture capture;
    const Bytes answer = stun(0x0103, 9);
    auto executor = co_await boost::asio::this_coro::executor;
    test::FakeTurnServer server(executor, {.echo = false,
                                           .first_reply = {Bytes(answer.begin(), answer.begin() + 10),
                                                           join(Bytes(answer.begin() + 10, answer.end()), kPadded)}});
    auto tunnel = start_relay_tunnel({.host = "127.0.0.1", .port = server.port()}, executor, {.resolve = to_port(server.port())});
    EXPECT_TRUE(tunnel);
    LocalPeer peer;
    LocalPeer foreign(false);
    const Bytes request = stun(0x0003, 1);
    peer.send(request, tunnel->local);
    peer.send(request, tunnel->local);  // the stack's retransmission
    foreign.send(request, tunnel->local);
    foreign.send(request, tunnel->local);
    co_await settle();  // nothing happens before the first 500 ms
    EXPECT_EQ(server.accepted(), 0);
    co_await settle_and_advance(clock, 500ms);
    EXPECT_TRUE(co_await co_eventually([&] { return server.received(0).size() >= 20; }, kEachTurn));
    EXPECT_EQ(server.received(0), request);
    auto got = co_await datagrams(peer, 2);
    EXPECT_EQ(got, (std::vector<Bytes>{answer, kPadded}));
    EXPECT_EQ(server.accepted(), 1);
    const std::string label = fmt::format("TCP to 127.0.0.1:{}", server.port());
    EXPECT_EQ(capture.count(fmt::format("relay over {} reachable", label)), 1u);
    EXPECT_EQ(capture.count(fmt::format("relay over {} ignores {}: not a socket of this session", label, foreign.address())), 1u);
}

TEST(RelayTunnel, RelaysOnePeerOverTcpAndIgnoresForeignSenders) { run(tcp_story); }

rt::awaitable<void> garbage_story(rt::VirtualClock& clock) {
    log::Capture capture;
    auto executor = co_await boost::asio::this_coro::executor;
    test::FakeTurnServer server(executor, {.echo = false, .first_reply = {Bytes{0x80, 0, 0, 0}}});
    auto tunnel = start_relay_tunnel({.host = "127.0.0.1", .port = server.port()}, executor, {.resolve = to_port(server.port())});
    LocalPeer peer;
    peer.send(stun(0x0003, 1), tunnel->local);
    co_await settle_and_advance(clock, 500ms);
    const std::string ended = fmt::format("relay over TCP to 127.0.0.1:{} ended for {}: the server sent something other than TURN",
                                          server.port(), peer.address());
    EXPECT_TRUE(co_await co_eventually([&] { return capture.contains(ended); }, kEachTurn));
    EXPECT_FALSE(capture.contains("not reachable"));
}

TEST(RelayTunnel, ServerSendingSomethingElseEndsTheConnection) { run(garbage_story); }

rt::awaitable<void> unreachable_story(rt::VirtualClock& clock) {
    log::Capture capture;
    auto executor = co_await boost::asio::this_coro::executor;
    std::uint16_t closed_port = 0;
    {
        test::FakeTurnServer gone(executor, {});
        closed_port = gone.port();
    }
    co_await rt::yield_now();
    auto tunnel = start_relay_tunnel({.host = "127.0.0.1", .port = closed_port}, executor, {.resolve = to_port(closed_port)});
    LocalPeer first;
    LocalPeer second;
    first.send(stun(0x0003, 1), tunnel->local);
    second.send(stun(0x0003, 2), tunnel->local);
    co_await settle_and_advance(clock, 500ms);
    const std::string line = fmt::format("relay over TCP to 127.0.0.1:{} not reachable: Connection refused", closed_port);
    EXPECT_TRUE(co_await co_eventually([&] { return capture.contains(line); }, kEachTurn));
    co_await settle();
    EXPECT_EQ(capture.count("not reachable"), 1u);
}

TEST(RelayTunnel, UnreachableServerIsReportedOnce) { run(unreachable_story); }

// The test authority's root, trusted through the host's hook.
struct TrustedAuthority {
    local_backend::TestAuthority authority = *local_backend::make_test_authority();
    std::filesystem::path file = std::filesystem::temp_directory_path() / fmt::format("relay-ca-{}.pem", ::getpid());
    TrustedAuthority() {
        std::ofstream(file) << authority.ca_pem;
        ::setenv("QUILLMARSH_EXTRA_ROOT_CERTS", file.c_str(), 1);
    }
    ~TrustedAuthority() {
        ::unsetenv("QUILLMARSH_EXTRA_ROOT_CERTS");
        std::filesystem::remove(file);
    }
    test::FakeTurnOptions server(bool stall = false) const {
        return {.tls = std::pair(authority.server_certificate_pem, authority.server_key_pem), .stall_handshake = stall};
    }
};

rt::awaitable<void> tls_story(rt::VirtualClock& clock) {
    log::Capture capture;
    TrustedAuthority trust;
    auto executor = co_await boost::asio::this_coro::executor;
    test::FakeTurnServer server(executor, trust.server());
    auto right = start_relay_tunnel({.host = "localhost", .port = server.port(), .tls = true}, executor,
                                    {.resolve = to_port(server.port())});
    auto wrong = start_relay_tunnel({.host = "relay.example", .port = server.port(), .tls = true}, executor,
                                    {.resolve = to_port(server.port())});
    auto by_address = start_relay_tunnel({.host = "127.0.0.1", .port = server.port(), .tls = true}, executor,
                                         {.resolve = to_port(server.port())});
    auto unnamed = start_relay_tunnel({.host = "bad name", .port = server.port(), .tls = true}, executor,
                                      {.resolve = to_port(server.port())});
    LocalPeer peer;
    LocalPeer other;
    LocalPeer third;
    const Bytes request = stun(0x0003, 1);
    peer.send(request, right->local);
    peer.send(request, wrong->local);
    other.send(request, wrong->local);
    third.send(request, by_address->local);
    third.send(request, unnamed->local);
    std::vector<Bytes> echoed;
    co_await advance_until(clock, [&] {
        while (auto d = peer.take()) echoed.push_back(std::move(*d));
        return !echoed.empty();
    });
    EXPECT_EQ(echoed, std::vector<Bytes>{request});
    EXPECT_EQ(capture.count(fmt::format("relay over TLS to localhost:{} reachable", server.port())), 1u);
    const std::string refused = fmt::format("relay over TLS to relay.example:{} not reachable: ", server.port());
    EXPECT_TRUE(co_await co_eventually([&] { return capture.contains(refused); }, kEachTurn));
    co_await settle();
    EXPECT_EQ(capture.count(refused), 1u);
    EXPECT_FALSE(capture.contains("relay.example:" + std::to_string(server.port()) + " reachable"));
    EXPECT_TRUE(co_await co_eventually([&] {
        return capture.contains(fmt::format("relay over TLS to 127.0.0.1:{} reachable", server.port())) &&
               capture.contains(fmt::format("relay over TLS to bad name:{} not reachable: not a server name", server.port()));
    }, kEachTurn));
}

TEST(RelayTunnel, TlsChecksTheServerName) { run(tls_story); }

rt::awaitable<void> stalled_handshake_story(rt::VirtualClock& clock) {
    log::Capture capture;
    TrustedAuthority trust;
    auto executor = co_await boost::asio::this_coro::executor;
    test::FakeTurnServer server(executor, trust.server(true));
    auto tunnel = start_relay_tunnel({.host = "localhost", .port = server.port(), .tls = true}, executor,
                                     {.resolve = to_port(server.port())});
    LocalPeer peer;
    peer.send(stun(0x0003, 1), tunnel->local);
    EXPECT_TRUE(co_await advance_until(clock, [&] { return server.accepted() == 1; }));
    co_await settle_and_advance(clock, 4900ms);
    EXPECT_FALSE(capture.contains("not reachable"));
    co_await settle_and_advance(clock, 100ms);
    EXPECT_TRUE(co_await co_eventually([&] {
        return capture.contains(fmt::format("relay over TLS to localhost:{} not reachable: timed out", server.port()));
    }, kEachTurn));
}

TEST(RelayTunnel, StalledHandshakeTimesOut) { run(stalled_handshake_story); }

rt::awaitable<void> eviction_story(rt::VirtualClock& clock) {
    auto executor = co_await boost::asio::this_coro::executor;
    test::FakeTurnServer server(executor, {});
    auto tunnel = start_relay_tunnel({.host = "127.0.0.1", .port = server.port()}, executor, {.resolve = to_port(server.port())});
    std::vector<std::unique_ptr<LocalPeer>> peers;
    for (int i = 0; i < 9; ++i) peers.push_back(std::make_unique<LocalPeer>());
    for (std::uint8_t i = 0; i < 8; ++i) peers[i]->send(stun(0x0003, i), tunnel->local);
    co_await settle();
    peers[8]->send(stun(0x0003, 8), tunnel->local);
    co_await settle_and_advance(clock, 500ms);
    EXPECT_TRUE(co_await co_eventually([&] { return server.accepted() == 8; }, kEachTurn));
    co_await settle();
    EXPECT_EQ(server.accepted(), 8);  // the ninth was refused: every peer is busy

    clock.advance(4s);
    for (std::uint8_t i = 1; i < 8; ++i) peers[i]->send(stun(0x0003, static_cast<std::uint8_t>(10 + i)), tunnel->local);
    co_await settle();
    clock.advance(1s);  // the first peer has been idle 5 s now
    peers[8]->send(stun(0x0003, 20), tunnel->local);
    EXPECT_TRUE(co_await co_eventually([&] { return server.closed() == 1; }, kEachTurn));
    EXPECT_EQ(server.received(server.first_closed()), stun(0x0003, 0));  // the least recently used one went
    co_await settle_and_advance(clock, 500ms);
    EXPECT_TRUE(co_await co_eventually([&] { return server.accepted() == 9; }, kEachTurn));
    EXPECT_TRUE(co_await co_eventually([&] { return server.received(8) == stun(0x0003, 20); }, kEachTurn));
}

TEST(RelayTunnel, NinthPeerWaitsUntilOneIdlesFiveSeconds) { run(eviction_story); }

rt::awaitable<void> drop_story(rt::VirtualClock& clock) {
    auto executor = co_await boost::asio::this_coro::executor;
    test::FakeTurnServer server(executor, {});
    const RelayTarget targets[] = {{.host = "127.0.0.1", .port = server.port()},
                                   {.host = "127.0.0.1", .port = server.port(), .tls = false}};
    auto tunnels = start_relay_tunnels(targets, executor, {.resolve = to_port(server.port())});
    EXPECT_EQ(tunnels.size(), 2u);
    LocalPeer a;
    LocalPeer b;
    for (const auto& tunnel : tunnels) {
        a.send(stun(0x0003, 1), tunnel.local);
        b.send(stun(0x0003, 2), tunnel.local);
    }
    co_await settle_and_advance(clock, 500ms);
    EXPECT_TRUE(co_await co_eventually([&] { return server.accepted() == 4; }, kEachTurn));
    auto urls = relay_ice_urls(tunnels);
    EXPECT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0], std::pair(fmt::format("turn:127.0.0.1:{}?transport=udp", tunnels[0].local.port), std::string("tcp")));
    tunnels.clear();
    EXPECT_TRUE(co_await co_eventually([&] { return server.closed() == 4; }, kEachTurn));
}

TEST(RelayTunnel, DroppingTheListClosesEveryStream) { run(drop_story); }

TEST(RelayTunnel, TriesTheFirstFourIpv4AddressesFirst) {
    const std::vector<SocketAddress> resolved = {address("[2001:db8::1]:3478"), address("10.0.0.1:3478"),
                                                 address("[2001:db8::2]:3478"), address("10.0.0.2:3478"),
                                                 address("10.0.0.3:3478"),      address("10.0.0.4:3478"),
                                                 address("10.0.0.5:3478")};
    EXPECT_EQ(connect_order(resolved), (std::vector<SocketAddress>{address("10.0.0.1:3478"), address("10.0.0.2:3478"),
                                                                   address("10.0.0.3:3478"), address("10.0.0.4:3478")}));
    EXPECT_EQ(connect_order({address("[2001:db8::1]:1"), address("10.0.0.1:1")}),
              (std::vector<SocketAddress>{address("10.0.0.1:1"), address("[2001:db8::1]:1")}));
}

}  // namespace
}  // namespace quillmarsh::viewer::turn_tunnel
