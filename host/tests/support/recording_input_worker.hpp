#pragma once

// An input worker for tests: it logs each request by kind, keeps the events, answers calls and
// (after a settable delay) probes, and injects nothing.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ports/input.hpp"

namespace quillmarsh::host::testing {

class RecordingInputWorker {
public:
    RecordingInputWorker();

    // The thread body to hand to spawn_input_thread.
    ports::InputWorker worker() const;
    void set_probe_delay(std::chrono::milliseconds delay) const;
    // "event", "lost", "command", "call", "wake", "release all", "release held", "motion value", "probe".
    std::vector<std::string> kinds() const;
    std::vector<records::InputMessage> events() const;
    // Waits (real time, at most `limit`) until `done` holds for the events.
    bool wait_for(const std::function<bool(const std::vector<records::InputMessage>&)>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

    static std::string kind_of(const ports::InputRequest& request);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace quillmarsh::host::testing
