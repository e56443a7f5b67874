#pragma once

// ICE agents on the stack's simulated network: each agent is an endpoint with its sockets, and its
// events are recorded after every step.

#include <memory>

#include "quillmarsh/rtc/testing/sim_network.hpp"

namespace quillmarsh::rtc::ice::testing {

using rtc::testing::addr;

struct Peer final : DriverEndpoint {
    std::unique_ptr<Agent> agent;
    std::map<SocketId, net::SocketAddress> sockets;
    std::vector<Event> events;
    std::vector<State> states;
    std::vector<Candidate> gathered;
    std::vector<Bytes> received;
    bool gathering_complete = false;

    void handle_receive(SocketId socket, const net::SocketAddress& from, ByteView bytes, Instant now) override {
        agent->handle_packet(socket, from, bytes, now);
    }
    void handle_timeout(Instant now) override { agent->handle_timeout(now); }
    std::optional<Transmit> poll_transmit() override { return agent->poll_transmit(); }
    std::optional<Instant> poll_timeout() const override { return agent->poll_timeout(); }
    bool finished() const override { return false; }

    void record() {
        while (auto e = agent->poll_event()) {
            if (auto* s = std::get_if<StateChanged>(&*e)) states.push_back(s->state);
            if (auto* c = std::get_if<CandidateGathered>(&*e)) gathered.push_back(c->candidate);
            if (auto* d = std::get_if<DataReceived>(&*e)) received.push_back(d->bytes);
            if (std::holds_alternative<GatheringComplete>(*e)) gathering_complete = true;
            events.push_back(std::move(*e));
        }
    }
};

class SimNetwork : public rtc::testing::SimNetwork {
public:
    explicit SimNetwork(unsigned seed = 7) : rtc::testing::SimNetwork(seed) {
        after_step = [this] {
            for (auto& peer : peers_) {
                for (const auto& [id, local] : peer->sockets) attach(*peer, id, local);  // a test may add one by hand
                peer->record();
            }
        };
    }

    Peer& add_peer(AgentConfig config) {
        peers_.push_back(std::make_unique<Peer>());
        peers_.back()->agent = std::make_unique<Agent>(std::move(config));
        return *peers_.back();
    }

    void add_socket(Peer& peer, SocketId id, std::string_view local) {
        auto a = addr(local);
        peer.sockets[id] = a;
        attach(peer, id, a);
        peer.agent->add_socket({id, a, {a.ip}}, now);
        flush();
    }

    // Credentials both ways and every candidate gathered so far (trickle keeps them coming).
    void exchange(Peer& a, Peer& b) {
        flush();
        a.agent->set_remote_credentials(b.agent->local_credentials(), now);
        b.agent->set_remote_credentials(a.agent->local_credentials(), now);
        for (const auto& c : b.gathered) (void)a.agent->add_remote_candidate(c, std::nullopt, now);
        for (const auto& c : a.gathered) (void)b.agent->add_remote_candidate(c, std::nullopt, now);
        flush();
    }

private:
    std::vector<std::unique_ptr<Peer>> peers_;
};

}  // namespace quillmarsh::rtc::ice::testing
