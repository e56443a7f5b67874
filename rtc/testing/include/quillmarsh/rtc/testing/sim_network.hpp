#pragma once

// Sans-I/O endpoints of the stack (ICE agents, whole peer connection cores, and through SimLink the
// layers above ICE) on one simulated network with addresses, in virtual time: latency, jitter (which
// reorders), loss, a path that can be cut, chosen packets dropped, a bottleneck in front of a
// receiver, and small fake servers answering at given addresses.
//
//   SimNetwork net;                                   // or net(seed); net.loss = 0.02;
//   net.attach(endpoint, 0, addr("10.0.0.1:5000"));   // one of the endpoint's sockets
//   net.run_until([&] { return connected(); }, 10s);  // virtual time, in microseconds of CPU

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "quillmarsh/rtc/ice/driver.hpp"
#include "quillmarsh/runtime/clock.hpp"

namespace quillmarsh::rtc::testing {

inline net::SocketAddress addr(std::string_view text) { return *net::SocketAddress::parse(text); }

class SimNetwork {
public:
    using Bytes = ice::Bytes;
    using Server = std::function<std::vector<Bytes>(const net::SocketAddress& from, ice::ByteView bytes)>;

    Instant now = Instant{} + std::chrono::hours(1);
    Duration latency = std::chrono::milliseconds(10);
    Duration jitter{};  // extra random delay, which reorders packets
    double loss = 0.0;
    bool cut = false;  // drops every packet between endpoints while set
    // Return false to drop a packet between endpoints, on top of random loss.
    std::function<bool(const net::SocketAddress& from, const net::SocketAddress& to, const Bytes& bytes)> filter;
    // Runs after every step, so owners can take the endpoints' events as a driver's owner would.
    std::function<void()> after_step;

    explicit SimNetwork(unsigned seed = 7) : rng_(seed) {}

    // Endpoints that read the runtime's clock see the network's time (the clock starts at `now`).
    void follow(runtime::VirtualClock& clock) {
        clock_ = &clock;
        now = clock.now();
    }

    // Gives the endpoint's socket `socket` the address `local`; attaching it again does nothing.
    void attach(ice::DriverEndpoint& endpoint, ice::SocketId socket, net::SocketAddress local) {
        if (local_of(&endpoint, socket)) return;
        sockets_.push_back({&endpoint, socket, local});
        if (std::find(endpoints_.begin(), endpoints_.end(), &endpoint) == endpoints_.end()) endpoints_.push_back(&endpoint);
    }
    void add_server(const net::SocketAddress& at, Server server) { servers_[at] = std::move(server); }
    // A queue in front of `to`, drained at a fixed rate, that drops what finds it full: a receiver
    // slower than its sender.
    void add_bottleneck(const net::SocketAddress& to, double bytes_per_second, std::size_t queue_bytes) {
        bottlenecks_[to] = {bytes_per_second, queue_bytes};
    }

    // Runs virtual time until `done` holds or `limit` passes; returns whether it held.
    bool run_until(const std::function<bool()>& done, Duration limit) {
        const Instant end = now + limit;
        while (!done()) {
            if (now >= end) return false;
            step(end);
        }
        return true;
    }
    void run_for(Duration d) {
        run_until([] { return false; }, d);
    }

    // Puts what every endpoint has to send on the wire.
    void flush() {
        if (after_step) after_step();
        for (bool more = true; more;) {
            more = false;
            for (auto* endpoint : endpoints_) {
                while (auto t = endpoint->poll_transmit()) {
                    if (const auto* from = local_of(endpoint, t->socket)) send(*from, t->destination, std::move(t->bytes));
                    more = true;
                }
            }
            if (more && after_step) after_step();
        }
    }

    std::size_t sent() const { return sent_; }
    std::size_t dropped() const { return dropped_; }  // lost, cut, filtered and dropped by a full bottleneck
    std::size_t delivered() const { return delivered_; }
    std::size_t queue_drops(const net::SocketAddress& to) const {
        auto it = bottlenecks_.find(to);
        return it == bottlenecks_.end() ? 0 : it->second.drops;
    }

private:
    struct Socket {
        ice::DriverEndpoint* endpoint;
        ice::SocketId id;
        net::SocketAddress local;
    };
    struct InFlight {
        Instant at;
        std::uint64_t order;  // sent earlier, delivered earlier among equal times
        net::SocketAddress from, to;
        Bytes bytes;
        bool operator>(const InFlight& other) const { return at != other.at ? at > other.at : order > other.order; }
    };
    struct Bottleneck {
        double bytes_per_second = 0;
        std::size_t queue_bytes = 0;
        Instant free_at{};
        std::size_t drops = 0;
    };

    const net::SocketAddress* local_of(const ice::DriverEndpoint* endpoint, ice::SocketId id) const {
        for (const auto& s : sockets_)
            if (s.endpoint == endpoint && s.id == id) return &s.local;
        return nullptr;
    }

    void advance(Instant to) {
        now = std::max(now, to);
        if (clock_ && clock_->now() < now) clock_->advance(now - clock_->now());
    }

    void step(Instant end) {
        flush();
        Instant next = end;
        if (!in_flight_.empty()) next = std::min(next, in_flight_.front().at);
        for (auto* endpoint : endpoints_)
            if (auto t = endpoint->poll_timeout()) next = std::min(next, std::max(*t, now));
        advance(next);
        deliver_due();
        for (auto* endpoint : endpoints_)
            if (auto t = endpoint->poll_timeout(); t && *t <= now) endpoint->handle_timeout(now);
        flush();
    }

    void deliver_due() {
        while (!in_flight_.empty() && in_flight_.front().at <= now) {
            std::pop_heap(in_flight_.begin(), in_flight_.end(), std::greater<>{});
            auto p = std::move(in_flight_.back());
            in_flight_.pop_back();
            if (auto server = servers_.find(p.to); server != servers_.end()) {
                for (auto& reply : server->second(p.from, p.bytes)) send(p.to, p.from, std::move(reply));
                continue;
            }
            for (const auto& s : sockets_) {
                if (s.local != p.to) continue;
                ++delivered_;
                s.endpoint->handle_receive(s.id, p.from, p.bytes, now);
            }
        }
    }

    void send(const net::SocketAddress& from, const net::SocketAddress& to, Bytes bytes) {
        ++sent_;
        const bool to_server = servers_.contains(to) || servers_.contains(from);
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        if (!to_server && (cut || chance(rng_) < loss || (filter && !filter(from, to, bytes)))) {
            ++dropped_;
            return;
        }
        Duration delay = latency;
        if (jitter.count() > 0) delay += Duration(std::uniform_int_distribution<Duration::rep>(0, jitter.count())(rng_));
        auto queued = through_bottleneck(to, bytes.size());
        if (!queued) {
            ++dropped_;
            return;
        }
        in_flight_.push_back({now + delay + *queued, order_++, from, to, std::move(bytes)});
        std::push_heap(in_flight_.begin(), in_flight_.end(), std::greater<>{});
    }

    // The time a packet of `size` bytes waits in the bottleneck before `to`, or nothing when it is dropped.
    std::optional<Duration> through_bottleneck(const net::SocketAddress& to, std::size_t size) {
        auto it = bottlenecks_.find(to);
        if (it == bottlenecks_.end()) return Duration{};
        Bottleneck& b = it->second;
        const auto per_byte = std::chrono::duration<double>(1.0 / b.bytes_per_second);
        b.free_at = std::max(b.free_at, now);
        const double queued_bytes = std::chrono::duration<double>(b.free_at - now) / per_byte;
        if (queued_bytes + static_cast<double>(size) > static_cast<double>(b.queue_bytes)) {
            ++b.drops;
            return std::nullopt;
        }
        b.free_at += std::chrono::duration_cast<Duration>(per_byte * static_cast<double>(size));
        return b.free_at - now;
    }

    std::vector<Socket> sockets_;
    std::vector<ice::DriverEndpoint*> endpoints_;  // in the order they were attached
    std::map<net::SocketAddress, Server> servers_;
    std::map<net::SocketAddress, Bottleneck> bottlenecks_;
    std::vector<InFlight> in_flight_;  // a heap, earliest first
    std::uint64_t order_ = 0;
    std::mt19937 rng_;
    runtime::VirtualClock* clock_ = nullptr;
    std::size_t sent_ = 0;
    std::size_t dropped_ = 0;
    std::size_t delivered_ = 0;
};

}  // namespace quillmarsh::rtc::testing
