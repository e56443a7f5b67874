#pragma once

// Sans-I/O endpoints of the stack (ICE agents, whole peer connection cores) on one simulated
// network with addresses, in virtual time: latency, jitter (which reorders), loss, a path that can
// be cut, and small fake servers answering at given addresses.
//
//   SimNetwork net;                                   // or net(seed); net.loss = 0.02;
//   net.attach(endpoint, 0, addr("10.0.0.1:5000"));   // one of the endpoint's sockets
//   net.run_until([&] { return connected(); }, 10s);  // virtual time, in microseconds of CPU

#include <algorithm>
#include <functional>
#include <map>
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
        if (!local_of(&endpoint, socket)) sockets_.push_back({&endpoint, socket, local});
    }
    void add_server(const net::SocketAddress& at, Server server) { servers_[at] = std::move(server); }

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
            for (auto* endpoint : endpoints()) {
                while (auto t = endpoint->poll_transmit()) {
                    if (const auto* from = local_of(endpoint, t->socket)) send(*from, t->destination, std::move(t->bytes));
                    more = true;
                }
            }
            if (more && after_step) after_step();
        }
    }

    std::size_t dropped() const { return dropped_; }
    std::size_t delivered() const { return delivered_; }

private:
    struct Socket {
        ice::DriverEndpoint* endpoint;
        ice::SocketId id;
        net::SocketAddress local;
    };
    struct InFlight {
        Instant at;
        net::SocketAddress from, to;
        Bytes bytes;
    };

    std::vector<ice::DriverEndpoint*> endpoints() const {
        std::vector<ice::DriverEndpoint*> out;
        for (const auto& s : sockets_)
            if (std::find(out.begin(), out.end(), s.endpoint) == out.end()) out.push_back(s.endpoint);
        return out;
    }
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
        for (const auto& p : in_flight_) next = std::min(next, p.at);
        for (auto* endpoint : endpoints())
            if (auto t = endpoint->poll_timeout()) next = std::min(next, std::max(*t, now));
        advance(next);
        deliver_due();
        for (auto* endpoint : endpoints())
            if (auto t = endpoint->poll_timeout(); t && *t <= now) endpoint->handle_timeout(now);
        flush();
    }

    void deliver_due() {
        std::stable_sort(in_flight_.begin(), in_flight_.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
        while (!in_flight_.empty() && in_flight_.front().at <= now) {
            auto p = std::move(in_flight_.front());
            in_flight_.erase(in_flight_.begin());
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
        const bool to_server = servers_.contains(to) || servers_.contains(from);
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        if (!to_server && (cut || chance(rng_) < loss)) {
            ++dropped_;
            return;
        }
        Duration delay = latency;
        if (jitter.count() > 0) delay += Duration(std::uniform_int_distribution<Duration::rep>(0, jitter.count())(rng_));
        in_flight_.push_back({now + delay, from, to, std::move(bytes)});
    }

    std::vector<Socket> sockets_;
    std::map<net::SocketAddress, Server> servers_;
    std::vector<InFlight> in_flight_;
    std::mt19937 rng_;
    runtime::VirtualClock* clock_ = nullptr;
    std::size_t dropped_ = 0;
    std::size_t delivered_ = 0;
};

}  // namespace quillmarsh::rtc::testing
