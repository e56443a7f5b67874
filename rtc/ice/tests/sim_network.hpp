#pragma once

// Two (or more) ICE agents on a simulated network with injected time: latency, loss, reordering,
// a path that can be cut, and small fake servers answering at given addresses.

#include <functional>
#include <map>
#include <random>
#include <vector>

#include "quillmarsh/rtc/ice/agent.hpp"

namespace quillmarsh::rtc::ice::testing {

inline net::SocketAddress addr(std::string_view text) { return *net::SocketAddress::parse(text); }

struct Peer {
    std::unique_ptr<Agent> agent;
    std::map<SocketId, net::SocketAddress> sockets;
    std::vector<Event> events;
    std::vector<State> states;
    std::vector<Candidate> gathered;
    std::vector<Bytes> received;
    bool gathering_complete = false;
};

class SimNetwork {
public:
    using Server = std::function<std::vector<Bytes>(const net::SocketAddress& from, ByteView bytes)>;

    Instant now = Instant{} + std::chrono::hours(1);
    Duration latency = 10ms;
    Duration jitter = 0ms;  // extra random delay, which reorders packets
    double loss = 0.0;
    bool cut = false;  // drops every packet between peers while set

    explicit SimNetwork(unsigned seed = 7) : rng_(seed) {}

    Peer& add_peer(AgentConfig config) {
        peers_.push_back(std::make_unique<Peer>());
        peers_.back()->agent = std::make_unique<Agent>(std::move(config));
        return *peers_.back();
    }

    void add_socket(Peer& peer, SocketId id, std::string_view local) {
        auto a = addr(local);
        peer.sockets[id] = a;
        peer.agent->add_socket({id, a, {a.ip}}, now);
        drain();
    }

    void add_server(const net::SocketAddress& at, Server server) { servers_[at] = std::move(server); }

    // Credentials both ways and every candidate gathered so far (trickle keeps them coming).
    void exchange(Peer& a, Peer& b) {
        drain();
        a.agent->set_remote_credentials(b.agent->local_credentials(), now);
        b.agent->set_remote_credentials(a.agent->local_credentials(), now);
        for (const auto& c : b.gathered) (void)a.agent->add_remote_candidate(c, std::nullopt, now);
        for (const auto& c : a.gathered) (void)b.agent->add_remote_candidate(c, std::nullopt, now);
        drain();
    }

    // Runs virtual time until `done` holds or `limit` passes; returns whether it held.
    bool run_until(const std::function<bool()>& done, Duration limit) {
        Instant end = now + limit;
        while (!done()) {
            if (now >= end) return false;
            step(end);
        }
        return true;
    }

    void run_for(Duration d) {
        run_until([] { return false; }, d);
    }

    std::size_t dropped() const { return dropped_; }

private:
    struct InFlight {
        Instant at;
        net::SocketAddress from;
        net::SocketAddress to;
        Bytes bytes;
    };

    void step(Instant end) {
        drain();
        Instant next = end;
        for (const auto& p : in_flight_) next = std::min(next, p.at);
        for (const auto& peer : peers_)
            if (auto t = peer->agent->poll_timeout()) next = std::min(next, std::max(*t, now));
        now = std::max(now, next);
        deliver_due();
        for (auto& peer : peers_)
            if (auto t = peer->agent->poll_timeout(); t && *t <= now) peer->agent->handle_timeout(now);
        drain();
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
            for (auto& peer : peers_)
                for (const auto& [id, local] : peer->sockets)
                    if (local == p.to) peer->agent->handle_packet(id, p.from, p.bytes, now);
        }
    }

    void send(const net::SocketAddress& from, const net::SocketAddress& to, Bytes bytes) {
        bool to_server = servers_.contains(to) || servers_.contains(from);
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        if (!to_server && (cut || chance(rng_) < loss)) {
            ++dropped_;
            return;
        }
        Duration delay = latency;
        if (jitter.count() > 0) delay += Duration(std::uniform_int_distribution<Duration::rep>(0, jitter.count())(rng_));
        in_flight_.push_back({now + delay, from, to, std::move(bytes)});
    }

    void drain() {
        for (bool more = true; more;) {
            more = false;
            for (auto& peer : peers_) {
                while (auto t = peer->agent->poll_transmit()) {
                    send(peer->sockets.at(t->socket), t->destination, std::move(t->bytes));
                    more = true;
                }
                while (auto e = peer->agent->poll_event()) {
                    if (auto* s = std::get_if<StateChanged>(&*e)) peer->states.push_back(s->state);
                    if (auto* c = std::get_if<CandidateGathered>(&*e)) peer->gathered.push_back(c->candidate);
                    if (auto* d = std::get_if<DataReceived>(&*e)) peer->received.push_back(d->bytes);
                    if (std::holds_alternative<GatheringComplete>(*e)) peer->gathering_complete = true;
                    peer->events.push_back(std::move(*e));
                    more = true;
                }
            }
        }
    }

    std::vector<std::unique_ptr<Peer>> peers_;
    std::map<net::SocketAddress, Server> servers_;
    std::vector<InFlight> in_flight_;
    std::mt19937 rng_;
    std::size_t dropped_ = 0;
};

}  // namespace quillmarsh::rtc::ice::testing
