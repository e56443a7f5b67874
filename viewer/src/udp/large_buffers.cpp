#include "udp/large_buffers.hpp"

#include <atomic>

#include "quillmarsh/common/log.hpp"
#include "udp/peer_socket.hpp"

namespace quillmarsh::viewer::udp {
namespace {

using rtc::net::IpAddress;
using rtc::net::SocketAddress;
using rtc::net::UdpSocket;

inline constexpr log::Target kLog{"quillmarsh_client::udp"};

std::atomic<bool> size_logged{false};

Result<int> enlarge_buffers(SocketOptions& options, int fd) {
    auto done = options.set_receive_buffer(fd, kReceiveBufferBytes);
    if (done) done = options.set_send_buffer(fd, kSendBufferBytes);
    if (!done) return fail(std::move(done.error()));
    return options.receive_buffer(fd);
}

bool is_interface_v4(const SocketAddress& a) { return a.ip.is_v4() && !a.ip.is_unspecified() && a.ip.data()[0] != 127; }

// How a tunnel sees datagrams from a socket without a sibling, or none.
std::optional<SocketAddress> seen_as_itself(SocketOptions& options, UdpSocket& socket) {
    auto reuse = options.reuse_address(socket.native_handle());
    if (reuse && *reuse) return std::nullopt;
    auto local = socket.local_address();
    if (!local || !local->ip.is_v4()) return std::nullopt;
    if (local->ip.is_unspecified()) return SocketAddress{IpAddress::loopback(rtc::net::Family::V4), local->port};
    return *local;
}

}  // namespace

Result<std::shared_ptr<UdpSocket>> LargeBuffers::wrap(std::shared_ptr<UdpSocket> bound, const rtc::net::BindUdp& bind) const {
    if (auto size = enlarge_buffers(*options_, bound->native_handle()); !size) {
        log::warn(kLog, "UDP buffers not enlarged: {}", size.error());
    } else if (!size_logged.exchange(true)) {
        log::info(kLog, "UDP receive buffer {} KB", *size / 1024);
    }

    std::shared_ptr<UdpSocket> sibling;
    std::optional<SocketAddress> seen_as;
    auto local = bound->local_address();
    if (local && is_interface_v4(*local)) {
        auto made = bind(SocketAddress{IpAddress::loopback(rtc::net::Family::V4), 0});
        if (!made) {
            log::warn(kLog, "no socket on 127.0.0.1 for the relay tunnels: {}", made.error());
        } else {
            if (auto size = enlarge_buffers(*options_, (*made)->native_handle()); !size) {
                log::warn(kLog, "UDP buffers not enlarged: {}", size.error());
            }
            if (auto sibling_local = (*made)->local_address()) {
                sibling = std::move(*made);
                seen_as = *sibling_local;
            } else {
                (*made)->close();
                return bound;
            }
        }
    }
    if (!sibling) seen_as = seen_as_itself(*options_, *bound);
    if (!seen_as) return bound;
    return std::make_shared<PeerSocket>(std::move(bound), std::move(sibling), *seen_as);
}

rtc::net::SocketWrapper LargeBuffers::socket_wrapper() const {
    return [wrapper = *this](std::shared_ptr<UdpSocket> bound, const rtc::net::BindUdp& bind) {
        return wrapper.wrap(std::move(bound), bind);
    };
}

}  // namespace quillmarsh::viewer::udp
