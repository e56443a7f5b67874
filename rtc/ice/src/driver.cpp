#include "quillmarsh/rtc/ice/driver.hpp"

#include <boost/asio/this_coro.hpp>

#include "quillmarsh/common/log.hpp"
#include "udp_binding.hpp"
#include "quillmarsh/rtc/net/interfaces.hpp"
#include "quillmarsh/runtime/select.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::rtc::ice {
namespace {

inline constexpr log::Target kLog{"quillmarsh_rtc::ice"};
// Datagrams waiting for the loop; beyond this they are dropped, as a full socket buffer would.
constexpr std::size_t kInboundLimit = 4096;
// Datagrams handled per wake-up and transmits per send call: the loop's and the kernel's cost per
// call is shared by many packets under load.
constexpr std::size_t kBatch = 64;

// One receive at a time per socket, each re-armed by the last; a driver gone ends the chain.
void arm_receive(std::weak_ptr<runtime::Sender<Driver::Inbound>> deliver, std::weak_ptr<net::UdpSocket> socket, SocketId id) {
    auto armed = socket.lock();
    if (!armed) return;
    armed->async_receive([deliver, socket, id](Result<net::Datagram> datagram) {
        auto sender = deliver.lock();
        if (!sender) return;
        if (datagram) {
            (void)sender->try_send(Driver::Inbound{id, std::move(*datagram)});
        } else if (datagram.error().kind() == ErrorKind::Cancelled) {
            return;
        } else {
            log::debug(kLog, "receive on socket {} failed: {}", id, datagram.error());
        }
        arm_receive(deliver, socket, id);
    });
}

}  // namespace

Driver::Driver(std::vector<net::BoundSocket> sockets, bool mdns) : sockets_(std::move(sockets)) {
    auto [tx, rx] = runtime::bounded<Inbound>(kInboundLimit);
    deliver_ = std::make_shared<runtime::Sender<Inbound>>(std::move(tx));
    inbound_ = std::move(rx);
    auto interfaces = net::local_interface_addresses();
    const std::size_t host_sockets = sockets_.size() - (mdns ? 1 : 0);
    for (std::size_t i = 0; i < host_sockets; ++i) {
        const auto& local = sockets_[i].local;
        locals_.push_back({static_cast<SocketId>(i), local, net::host_addresses_for(local.ip, interfaces)});
    }
    if (mdns) mdns_ = static_cast<SocketId>(host_sockets);
    for (std::size_t i = 0; i < sockets_.size(); ++i) receive(static_cast<SocketId>(i));
}

Driver::~Driver() { close(); }

runtime::awaitable<Result<std::shared_ptr<Driver>>> Driver::bind(DriverConfig config) {
    const auto executor = co_await boost::asio::this_coro::executor;
    std::vector<net::SocketAddress> list = config.bind;
    if (list.empty())
        list = {net::SocketAddress{net::IpAddress::any(net::Family::V4), 0},
                net::SocketAddress{net::IpAddress::any(net::Family::V6), 0}};
    // An address the machine cannot bind (no IPv6, a port taken meanwhile) is left out, not fatal.
    auto sockets = net::bind_udp_sockets(executor, list, config.wrapper, net::OnBindFailure::Skip);
    if (!sockets) co_return fail(std::move(sockets.error()).context("could not start ICE"));
    bool mdns = false;
    if (config.resolve_mdns) {
        const net::SocketAddress any{net::IpAddress::any(net::Family::V4), 0};
        auto query_socket = net::bind_udp_sockets(executor, std::span(&any, 1), config.wrapper, net::OnBindFailure::Skip);
        if (query_socket) {
            sockets->push_back(std::move(query_socket->front()));
            mdns = true;
        }
    }
    co_return std::shared_ptr<Driver>(new Driver(std::move(*sockets), mdns));
}

std::vector<net::SocketAddress> Driver::local_addresses() const {
    std::vector<net::SocketAddress> out;
    for (const auto& s : sockets_) out.push_back(s.local);
    return out;
}

void Driver::close() {
    for (auto& s : sockets_) s.socket->close();
}

void Driver::receive(SocketId id) { arm_receive(deliver_, sockets_[id].socket, id); }

void Driver::flush(DriverEndpoint& endpoint) {
    std::vector<Transmit> pending;
    std::vector<net::OutgoingDatagram> batch;
    auto send_pending = [&] {
        if (pending.empty()) return;
        batch.clear();
        for (const auto& t : pending) batch.push_back({t.bytes, t.destination});
        auto& socket = *sockets_[pending.front().socket].socket;
        if (std::size_t sent = socket.send_batch(batch); sent < batch.size())
            log::trace(kLog, "socket {} left {} of {} datagrams unsent", pending.front().socket, batch.size() - sent, batch.size());
        pending.clear();
    };
    while (auto transmit = endpoint.poll_transmit()) {
        if (transmit->socket >= sockets_.size()) continue;
        if (!pending.empty() && (pending.front().socket != transmit->socket || pending.size() == kBatch)) send_pending();
        pending.push_back(std::move(*transmit));
    }
    send_pending();
}

runtime::awaitable<void> Driver::run(DriverEndpoint& endpoint, std::mutex& mutex, runtime::Notify wake) {
    for (;;) {
        std::optional<Instant> deadline;
        {
            std::lock_guard lock(mutex);
            flush(endpoint);
            if (endpoint.finished()) break;
            deadline = endpoint.poll_timeout();
        }
        auto next = co_await runtime::select(inbound_.recv(), wake.notified(), runtime::sleep_until(deadline));
        std::lock_guard lock(mutex);
        const Instant now = runtime::now();
        if (auto* inbound = std::get_if<0>(&next); inbound && *inbound) {
            const auto& d = (*inbound)->datagram;
            endpoint.handle_receive((*inbound)->socket, d.from, d.bytes, now);
            for (std::size_t n = 1; n < kBatch; ++n) {
                auto more = inbound_.try_recv();
                if (!more) break;
                endpoint.handle_receive(more->socket, more->datagram.from, more->datagram.bytes, now);
            }
        }
        if (deadline && now >= *deadline) endpoint.handle_timeout(now);
    }
    close();
}

}  // namespace quillmarsh::rtc::ice
