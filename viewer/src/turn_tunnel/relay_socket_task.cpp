#include "turn_tunnel/relay_socket_task.hpp"

#include <chrono>
#include <map>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/select.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "turn_tunnel/relay_tls.hpp"
#include "turn_tunnel/turn_framing.hpp"

namespace quillmarsh::viewer::turn_tunnel {
namespace {

using rtc::net::SocketAddress;
using namespace std::chrono_literals;

inline constexpr log::Target kLog{"quillmarsh_client::turn_tunnel"};
constexpr std::size_t kFrameQueue = 256;
constexpr std::size_t kPeersBeforeEviction = 8;
constexpr auto kEvictableIdle = 5s;
constexpr auto kEndedForgotten = 30s;
constexpr auto kForgotten = 900s;
constexpr auto kErrorPause = 5ms;

// One local socket sending through the tunnel; dropping it ends its connection.
struct RelayPeer {
    runtime::Instant last_used;
    runtime::Sender<Frame> sender;
    runtime::JoinHandle<void> task;
    bool ended = false;

    RelayPeer(runtime::Instant now, runtime::Sender<Frame> s, runtime::JoinHandle<void> t)
        : last_used(now), sender(std::move(s)), task(std::move(t)) {}
    RelayPeer(RelayPeer&&) noexcept = default;
    RelayPeer& operator=(RelayPeer&&) noexcept = default;
    ~RelayPeer() { task.abort(); }
};

std::chrono::seconds idle_seconds(runtime::Instant now, runtime::Instant last_used) {
    if (now <= last_used) return 0s;
    return std::chrono::duration_cast<std::chrono::seconds>(now - last_used);
}

runtime::awaitable<void> connection_then_report(SocketAddress peer, std::shared_ptr<RelayContext> context,
                                                runtime::Receiver<Frame> frames, runtime::Sender<SocketAddress> ended) {
    auto address = co_await relay_connection_task(peer, std::move(context), std::move(frames));
    ended.try_send(address);
}

class Tunnel {
public:
    Tunnel(std::shared_ptr<RelayContext> context, SocketFilter filter)
        : context_(std::move(context)), filter_(std::move(filter)) {
        auto [tx, rx] = runtime::unbounded<SocketAddress>();
        ended_tx_ = std::move(tx);
        ended_rx_ = std::move(rx);
    }

    runtime::Receiver<SocketAddress>& ended() { return ended_rx_; }

    void connection_ended(const SocketAddress& peer) {
        if (auto it = peers_.find(peer); it != peers_.end()) it->second.ended = true;
    }

    void datagram(const SocketAddress& from, std::span<const std::uint8_t> bytes) {
        if (!filter_(from)) {
            if (!foreign_reported_) {
                foreign_reported_ = true;
                log::info(kLog, "relay over {} ignores {}: not a socket of this session", context_->label, from);
            }
            return;
        }
        auto frame = frame_datagram(bytes);
        if (!frame) return;
        const auto now = runtime::now();
        if (!peers_.contains(from) && !admit(from, now)) return;
        auto& peer = peers_.at(from);
        peer.last_used = now;
        (void)peer.sender.try_send(std::move(*frame));
    }

private:
    bool admit(const SocketAddress& address, runtime::Instant now) {
        std::erase_if(peers_, [&](const auto& entry) {
            const auto idle = idle_seconds(now, entry.second.last_used);
            return idle >= kForgotten || (entry.second.ended && idle >= kEndedForgotten);
        });
        if (peers_.size() >= kPeersBeforeEviction) {
            auto chosen = peers_.end();
            for (auto it = peers_.begin(); it != peers_.end(); ++it) {
                const auto& peer = it->second;
                const bool eligible = !filter_(it->first) || peer.ended || idle_seconds(now, peer.last_used) >= kEvictableIdle;
                if (eligible && (chosen == peers_.end() || peer.last_used < chosen->second.last_used)) chosen = it;
            }
            if (chosen == peers_.end()) return false;
            peers_.erase(chosen);
        }
        auto [tx, rx] = runtime::bounded<Frame>(kFrameQueue);
        auto task = runtime::spawn(connection_then_report(address, context_, std::move(rx), ended_tx_));
        peers_.emplace(address, RelayPeer(now, std::move(tx), std::move(task)));
        return true;
    }

    std::shared_ptr<RelayContext> context_;
    SocketFilter filter_;
    std::map<SocketAddress, RelayPeer> peers_;
    runtime::Sender<SocketAddress> ended_tx_;  // kept, so the queue stays open with no connection
    runtime::Receiver<SocketAddress> ended_rx_;
    bool foreign_reported_ = false;
};

// The task's select arms, told apart by type.
struct DatagramArrived {
    Result<ReceivedDatagram> received;
};
struct ConnectionEnded {
    std::optional<SocketAddress> peer;
};

// Ends the socket's pending wait when the task ends, however it ends.
struct CancelWaitOnExit {
    std::shared_ptr<TunnelSocket> socket;
    ~CancelWaitOnExit() { socket->cancel(); }
};

}  // namespace

runtime::awaitable<void> relay_socket_task(RelayTarget target, std::shared_ptr<TunnelSocket> socket, SocketFilter filter,
                                           Resolver resolve) {
    auto context = std::make_shared<RelayContext>();
    context->label = relay_label(target);
    if (target.tls) {
        auto tls = relay_tls_config();
        if (!tls) {
            log::warn(kLog, "relay over {} unavailable: {}", context->label, tls.error());
            co_return;
        }
        context->tls = std::move(*tls);
    }
    context->target = {.host = target.host, .port = target.port, .tls = target.tls};
    context->socket = socket;
    context->resolve = std::move(resolve);
    CancelWaitOnExit cancel_wait{socket};
    Tunnel tunnel(context, std::move(filter));
    for (;;) {
        auto next = co_await runtime::select(runtime::as<DatagramArrived>(socket->receive()),
                                             runtime::as<ConnectionEnded>(tunnel.ended().recv()));
        if (auto* ended = std::get_if<ConnectionEnded>(&next)) {
            if (ended->peer) tunnel.connection_ended(*ended->peer);
            continue;
        }
        auto& received = std::get<DatagramArrived>(next).received;
        if (!received) {
            log::debug(kLog, "relay tunnel: {}", received.error());
            if (received.error().kind() != ErrorKind::Closed) co_await runtime::sleep(kErrorPause);
            continue;
        }
        tunnel.datagram(received->from, socket->bytes(received->size));
    }
}

}  // namespace quillmarsh::viewer::turn_tunnel
