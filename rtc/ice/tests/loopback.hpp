#pragma once

// Two drivers on loopback that trickle their candidates to each other through a filter.

#include <boost/asio/io_context.hpp>

#include "quillmarsh/rtc/ice/driver.hpp"

namespace quillmarsh::rtc::ice::testing {

struct LoopbackPeer {
    std::shared_ptr<Driver> driver;
    LoopbackPeer* other = nullptr;
    std::vector<Candidate> gathered;
    std::vector<State> states;
    std::vector<Bytes> received;
    bool gathering_complete = false;
    State state = State::New;
    // What the other side is told of each gathered candidate; nothing keeps it back.
    std::function<std::optional<Candidate>(const Candidate&)> forward = [](const Candidate& c) { return c; };

    bool connected() const { return state == State::Connected || state == State::Completed; }

    void on_event(const Event& e) {
        if (auto* c = std::get_if<CandidateGathered>(&e)) {
            gathered.push_back(c->candidate);
            if (auto told = forward(c->candidate); told && other && other->driver)
                other->driver->add_remote_candidate(*told, std::nullopt);
        } else if (auto* s = std::get_if<StateChanged>(&e)) {
            state = s->state;
            states.push_back(s->state);
        } else if (auto* d = std::get_if<DataReceived>(&e)) {
            received.push_back(d->bytes);
        } else if (std::holds_alternative<GatheringComplete>(e)) {
            gathering_complete = true;
        }
    }
};

inline DriverConfig loopback_config(bool controlling) {
    DriverConfig c;
    c.agent.controlling = controlling;
    c.bind = {*net::SocketAddress::parse("127.0.0.1:0")};
    c.resolve_mdns = false;
    return c;
}

// Starts both drivers and hands each the other's credentials.
inline void start_pair(boost::asio::io_context& io, LoopbackPeer& a, LoopbackPeer& b, DriverConfig ca, DriverConfig cb) {
    a.other = &b;
    b.other = &a;
    a.driver = *Driver::start(io, std::move(ca), [&a](const Event& e) { a.on_event(e); });
    b.driver = *Driver::start(io, std::move(cb), [&b](const Event& e) { b.on_event(e); });
    a.driver->set_remote_credentials(b.driver->local_credentials());
    b.driver->set_remote_credentials(a.driver->local_credentials());
}

// Runs the context until `done` holds, for at most `limit` of real time.
template <class F>
bool run_until(boost::asio::io_context& io, F done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        io.run_for(std::chrono::milliseconds(5));
        if (io.stopped()) io.restart();
    }
    return true;
}

}  // namespace quillmarsh::rtc::ice::testing
