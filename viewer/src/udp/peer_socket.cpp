#include "udp/peer_socket.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <mutex>

#include "udp/session_sockets.hpp"

namespace quillmarsh::viewer::udp {

using rtc::net::Datagram;
using Handler = std::function<void(Result<Datagram>)>;

// A receive kept outstanding on each socket; what arrives waits here until the stack asks.
struct PeerReceive : std::enable_shared_from_this<PeerReceive> {
    static constexpr std::size_t kInner = 0;
    static constexpr std::size_t kLoopback = 1;

    std::array<std::shared_ptr<rtc::net::UdpSocket>, 2> sockets;
    std::mutex mutex;
    std::array<std::optional<Result<Datagram>>, 2> ready;
    std::array<bool, 2> pending{false, false};
    std::deque<Handler> waiting;

    // Called with `mutex` held; starts a receive on `which` unless one is pending or a datagram waits.
    void arm_locked(std::size_t which) {
        if (!sockets[which] || pending[which] || ready[which]) return;
        pending[which] = true;
        sockets[which]->async_receive([self = shared_from_this(), which](Result<Datagram> result) {
            self->arrived(which, std::move(result));
        });
    }

    void arrived(std::size_t which, Result<Datagram> result) {
        Handler handler;
        {
            std::lock_guard lock(mutex);
            pending[which] = false;
            if (waiting.empty()) {
                ready[which] = std::move(result);
                return;
            }
            handler = std::move(waiting.front());
            waiting.pop_front();
            if (result || result.error().kind() != ErrorKind::Cancelled) arm_locked(which);
        }
        handler(std::move(result));
    }

    void receive(Handler handler, bool loopback_first) {
        std::optional<Result<Datagram>> taken;
        {
            std::lock_guard lock(mutex);
            const std::size_t first = loopback_first ? kLoopback : kInner;
            for (std::size_t which : {first, 1 - first}) {
                if (!ready[which]) continue;
                taken = std::move(ready[which]);
                ready[which].reset();
                if (*taken || taken->error().kind() != ErrorKind::Cancelled) arm_locked(which);
                break;
            }
            if (!taken) {
                waiting.push_back(std::move(handler));
                arm_locked(kInner);
                arm_locked(kLoopback);
                return;
            }
        }
        handler(std::move(*taken));
    }
};

PeerSocket::PeerSocket(std::shared_ptr<rtc::net::UdpSocket> inner, std::shared_ptr<rtc::net::UdpSocket> loopback,
                       rtc::net::SocketAddress seen_as)
    : inner_(std::move(inner)), loopback_(std::move(loopback)), seen_as_(seen_as), receive_(std::make_shared<PeerReceive>()) {
    receive_->sockets = {inner_, loopback_};
    register_session_socket(seen_as_);
}

PeerSocket::~PeerSocket() {
    unregister_session_socket(seen_as_);
    // A pending receive holds each socket open; closing ends it.
    close();
}

Result<rtc::net::SocketAddress> PeerSocket::local_address() const { return inner_->local_address(); }

namespace {
bool via_loopback(const rtc::net::SocketAddress& to) { return to.ip.is_v4() && to.ip.data()[0] == 127; }
}  // namespace

Result<void> PeerSocket::send_to(std::span<const std::uint8_t> bytes, const rtc::net::SocketAddress& to) {
    if (loopback_ && via_loopback(to)) return loopback_->send_to(bytes, to);
    return inner_->send_to(bytes, to);
}

std::size_t PeerSocket::send_batch(std::span<const rtc::net::OutgoingDatagram> datagrams) {
    const bool any_loopback =
        loopback_ && std::any_of(datagrams.begin(), datagrams.end(), [](const auto& d) { return via_loopback(d.to); });
    if (!any_loopback) return inner_->send_batch(datagrams);
    return UdpSocket::send_batch(datagrams);
}

void PeerSocket::async_receive(std::function<void(Result<Datagram>)> handler) {
    if (!loopback_) return inner_->async_receive(std::move(handler));
    bool before = loopback_first_.load();
    while (!loopback_first_.compare_exchange_weak(before, !before)) {
    }
    receive_->receive(std::move(handler), before);
}

void PeerSocket::close() {
    inner_->close();
    if (loopback_) loopback_->close();
}

int PeerSocket::native_handle() { return inner_->native_handle(); }

}  // namespace quillmarsh::viewer::udp
