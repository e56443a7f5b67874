#pragma once

// ICE agents on drivers over loopback sockets, trickling their candidates to each other through a
// filter. Every scenario runs as a task of a runtime without worker threads, in real time.

#include "quillmarsh/rtc/ice/driver.hpp"
#include "quillmarsh/runtime/clock.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::rtc::testing {

using ice::Agent;
using ice::AgentConfig;
using ice::AgentStats;
using ice::ByteView;
using ice::Bytes;
using ice::Candidate;
using ice::CandidateGathered;
using ice::Credentials;
using ice::DataReceived;
using ice::Driver;
using ice::DriverConfig;
using ice::DriverEndpoint;
using ice::GatheringComplete;
using ice::SocketId;
using ice::State;
using ice::StateChanged;
using ice::Transmit;

struct PeerConfig : DriverConfig {
    AgentConfig agent;
};

inline PeerConfig loopback_config(bool controlling) {
    PeerConfig c;
    c.agent.controlling = controlling;
    c.bind = {*net::SocketAddress::parse("127.0.0.1:0")};
    c.resolve_mdns = false;
    return c;
}

// One agent on its driver. Control calls take the lock and wake the driver, as a peer
// connection's do; events are recorded as the driver hands them out.
struct LoopbackPeer final : DriverEndpoint {
    std::mutex mutex;
    runtime::Notify wake;
    std::shared_ptr<Driver> driver;
    std::unique_ptr<Agent> agent;
    runtime::JoinHandle<void> task;
    bool closed = false;

    LoopbackPeer* other = nullptr;
    std::vector<Candidate> gathered;
    std::vector<State> states;
    std::vector<Bytes> received;
    bool gathering_complete = false;
    State state = State::New;
    // What the other side is told of each gathered candidate; nothing keeps it back.
    std::function<std::optional<Candidate>(const Candidate&)> forward = [](const Candidate& c) { return c; };

    bool connected() const { return state == State::Connected || state == State::Completed; }

    template <class F>
    auto locked(F&& work) {
        std::lock_guard lock(mutex);
        struct Wake {
            runtime::Notify& wake;
            ~Wake() { wake.notify_one(); }
        } later{wake};
        return work(*agent);
    }
    Credentials local_credentials() { return locked([](Agent& a) { return a.local_credentials(); }); }
    void set_remote_credentials(Credentials remote) {
        locked([&](Agent& a) { a.set_remote_credentials(remote, runtime::now()); });
    }
    void add_remote_candidate(const Candidate& candidate) {
        locked([&](Agent& a) { (void)a.add_remote_candidate(candidate, std::nullopt, runtime::now()); });
    }
    void send(Bytes bytes) { locked([&](Agent& a) { (void)a.send(bytes, runtime::now()); }); }
    AgentStats stats() { return locked([](Agent& a) { return a.stats(); }); }
    runtime::awaitable<void> close() {
        locked([&](Agent& a) {
            a.close(runtime::now());
            closed = true;
        });
        (void)co_await task.join();
    }

    void handle_receive(SocketId socket, const net::SocketAddress& from, ByteView bytes, Instant now) override {
        agent->handle_packet(socket, from, bytes, now);
        drain();
    }
    void handle_timeout(Instant now) override {
        agent->handle_timeout(now);
        drain();
    }
    std::optional<Transmit> poll_transmit() override { return agent->poll_transmit(); }
    std::optional<Instant> poll_timeout() const override { return agent->poll_timeout(); }
    bool finished() const override { return closed; }

    // One task runs at a time here, so telling the other side under this side's lock is safe.
    void drain() {
        while (auto e = agent->poll_event()) {
            if (auto* c = std::get_if<CandidateGathered>(&*e)) {
                gathered.push_back(c->candidate);
                if (auto told = forward(c->candidate); told && other && other->agent) other->add_remote_candidate(*told);
            } else if (auto* s = std::get_if<StateChanged>(&*e)) {
                state = s->state;
                states.push_back(s->state);
            } else if (auto* d = std::get_if<DataReceived>(&*e)) {
                received.push_back(d->bytes);
            } else if (std::holds_alternative<GatheringComplete>(*e)) {
                gathering_complete = true;
            }
        }
    }
};

inline runtime::awaitable<void> drive(LoopbackPeer* peer) { co_await peer->driver->run(*peer, peer->mutex, peer->wake); }

// Binds the peer's sockets, starts its agent gathering on them and its driver running.
inline runtime::awaitable<Result<void>> start(LoopbackPeer& peer, PeerConfig config) {
    AgentConfig agent = config.agent;
    auto driver = co_await Driver::bind(std::move(config));
    if (!driver) co_return fail(std::move(driver.error()));
    peer.driver = std::move(*driver);
    peer.agent = std::make_unique<Agent>(std::move(agent));
    {
        std::lock_guard lock(peer.mutex);
        peer.agent->add_sockets(peer.driver->local_sockets(), runtime::now());
        if (auto mdns = peer.driver->mdns_socket()) peer.agent->set_mdns_socket(*mdns);
        if (!peer.other) peer.drain();  // a pair drains once both sides can hear of candidates
    }
    peer.task = runtime::spawn(drive(&peer));
    co_return Result<void>{};
}

// Starts both peers and hands each the other's credentials.
inline runtime::awaitable<Result<void>> start_pair(LoopbackPeer& a, LoopbackPeer& b, PeerConfig ca, PeerConfig cb) {
    a.other = &b;
    b.other = &a;
    auto started_a = co_await start(a, std::move(ca));
    if (!started_a) co_return started_a;
    auto started_b = co_await start(b, std::move(cb));
    if (!started_b) co_return started_b;
    a.set_remote_credentials(b.local_credentials());
    b.set_remote_credentials(a.local_credentials());
    for (LoopbackPeer* peer : {&a, &b}) {
        std::lock_guard lock(peer->mutex);
        peer->drain();
    }
    co_return Result<void>{};
}

}  // namespace quillmarsh::rtc::testing
