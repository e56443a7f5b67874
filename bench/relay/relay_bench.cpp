// Datagrams per second each way through one relay tunnel over loopback TCP: 1200-byte ChannelData
// from a local peer, framed, queued, written, echoed by a TCP server on its own thread, parsed and
// sent back. The tunnel runs on one runtime thread. A 100 Mbit/s stream is about 10,000 packets a
// second; the tunnel should carry at least five times that.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/this_coro.hpp>

#include "quillmarsh/runtime/runtime.hpp"
#include "turn_tunnel/relay_tunnel.hpp"
#include "udp/session_sockets.hpp"

namespace {

using namespace quillmarsh;
using namespace std::chrono_literals;
using rtc::net::SocketAddress;
namespace rt = quillmarsh::runtime;

constexpr std::size_t kDatagram = 1200;
constexpr int kWindow = 32;  // datagrams in flight, well inside the sockets' buffers

SocketAddress local_of(int fd) {
    sockaddr_storage name{};
    socklen_t length = sizeof name;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&name), &length);
    return *SocketAddress::from_sockaddr(reinterpret_cast<sockaddr*>(&name));
}

int bound_loopback(int type) {
    int fd = ::socket(AF_INET, type, 0);
    sockaddr_in any{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
    ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
    return fd;
}

// Writes back whatever one connection sends, on a plain thread.
class EchoServer {
public:
    EchoServer() : listener_(bound_loopback(SOCK_STREAM)) {
        ::listen(listener_, 1);
        port_ = local_of(listener_).port;
        thread_ = std::thread([fd = listener_] {
            int connection = ::accept(fd, nullptr, nullptr);
            if (connection < 0) return;
            int on = 1;
            ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            std::vector<char> buffer(1 << 16);
            for (;;) {
                const ssize_t n = ::read(connection, buffer.data(), buffer.size());
                if (n <= 0) break;
                for (ssize_t at = 0; at < n;) {
                    const ssize_t w = ::write(connection, buffer.data() + at, static_cast<std::size_t>(n - at));
                    if (w <= 0) break;
                    at += w;
                }
            }
            ::close(connection);
        });
    }
    ~EchoServer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    std::uint16_t port() const { return port_; }

private:
    int listener_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

struct TunnelRun {
    std::atomic<bool> stop{false};
    std::atomic<std::uint16_t> local_port{0};
    std::uint16_t server_port = 0;
};

rt::awaitable<void> run_tunnel(TunnelRun* run) {
    auto executor = co_await boost::asio::this_coro::executor;
    const auto port = run->server_port;
    auto tunnel = viewer::turn_tunnel::start_relay_tunnel({.host = "127.0.0.1", .port = port}, executor);
    if (!tunnel) co_return;
    run->local_port = tunnel->local.port;
    while (!run->stop) co_await rt::sleep(10ms);
}

void BM_RelayTunnelEachWay(benchmark::State& state) {
    EchoServer server;
    TunnelRun run;
    run.server_port = server.port();
    std::thread runtime_thread([&run] {
        rt::Runtime runtime({.worker_threads = 0});
        runtime.block_on(run_tunnel(&run));
    });
    while (run.local_port == 0) std::this_thread::sleep_for(1ms);

    const int peer = bound_loopback(SOCK_DGRAM);
    const SocketAddress peer_address = local_of(peer);
    viewer::udp::register_session_socket(peer_address);
    sockaddr_in tunnel{.sin_family = AF_INET, .sin_port = htons(run.local_port), .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
    std::vector<std::uint8_t> datagram(kDatagram, 0x5A);
    datagram[0] = 0x40;
    datagram[2] = static_cast<std::uint8_t>((kDatagram - 4) >> 8);
    datagram[3] = static_cast<std::uint8_t>(kDatagram - 4);
    std::vector<std::uint8_t> back(65536);
    timeval limit{.tv_sec = 2, .tv_usec = 0};
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

    // The first datagram opens the connection (after its 500 ms delay).
    ::sendto(peer, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&tunnel), sizeof tunnel);
    (void)::recv(peer, back.data(), back.size(), 0);

    std::int64_t carried = 0;
    for (auto _ : state) {
        for (int i = 0; i < kWindow; ++i) {
            ::sendto(peer, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&tunnel), sizeof tunnel);
        }
        for (int i = 0; i < kWindow; ++i) {
            if (::recv(peer, back.data(), back.size(), 0) != static_cast<ssize_t>(kDatagram)) {
                state.SkipWithError("a datagram was lost");
                break;
            }
            ++carried;
        }
    }
    state.SetItemsProcessed(carried);
    state.counters["datagrams_each_way_per_s"] = benchmark::Counter(static_cast<double>(carried), benchmark::Counter::kIsRate);

    viewer::udp::unregister_session_socket(peer_address);
    ::close(peer);
    run.stop = true;
    runtime_thread.join();
}
BENCHMARK(BM_RelayTunnelEachWay)->UseRealTime()->MinTime(2.0);

}  // namespace
