#pragma once

// A `PassthroughState` on the simulated bus in virtual time: sleeps advance the clock, and
// `run_until` serves every pass the thread would make up to an instant.

#include <vector>

#include "gamepad/bus_opener.hpp"
#include "gamepad/passthrough_state.hpp"

namespace quillmarsh::host::gamepad::testing {

namespace bus = platform::simulated_controller_bus;

struct Submitted {
    PadReport report;
    Clock::duration at;  // since the start
    friend bool operator==(const Submitted&, const Submitted&) = default;
};

class VirtualBus {
public:
    explicit VirtualBus(bus::Presence presence = bus::Presence::Present) { bus::install(presence); }

    Clock::time_point start{};
    Clock::time_point now{};
    std::vector<ports::GamepadAttachResult> events;
    AttachCallback forward;  // also hears every event, when set
    std::vector<Clock::duration> sleeps;
    std::vector<Submitted> submitted;  // every report the bus took, with when
    PassthroughState state{PassthroughPorts{
        .opener = open_controller_bus,
        .on_event =
            [this](ports::GamepadAttachResult e) {
                events.push_back(e);
                if (forward) forward(std::move(e));
            },
        .clock = [this] { return now; },
        .sleep =
            [this](Clock::duration pause) {
                sleeps.push_back(pause);
                now += pause;
            },
    }};

    void apply(const PadCommand& command) {
        state.apply(command, now);
        note_reports();
    }
    // Every pass due up to `end`, then the clock stands at `end`.
    void run_until(Clock::time_point end) {
        for (int passes = 0; passes < 100000; ++passes) {
            const auto due = state.next_due();
            if (!due || *due > end) break;
            now = std::max(now, *due);
            state.serve(now);
            note_reports();
        }
        now = std::max(now, end);
    }
    void run_for(Clock::duration span) { run_until(now + span); }
    std::size_t count(bus::Record::Kind kind) const {
        std::size_t n = 0;
        for (const auto& r : bus::records()) n += r.kind == kind ? 1 : 0;
        return n;
    }

private:
    void note_reports() {
        const auto records = bus::records();
        std::size_t reports = 0;
        for (const auto& r : records) {
            if (r.kind != bus::Record::Kind::Report) continue;
            if (++reports > submitted.size()) submitted.push_back({r.report, now - start});
        }
    }
};

inline PadReport buttons(std::uint16_t bits, std::int16_t left_x = 0) {
    PadReport r;
    r.buttons = bits;
    r.left_x = left_x;
    return r;
}

}  // namespace quillmarsh::host::gamepad::testing
