#pragma once

// Watches the network path once the session has connected. For now it only records a loss; the
// ICE restart that recovers it comes later and fills these calls in.

#include <optional>

#include "quillmarsh/runtime/clock.hpp"

namespace quillmarsh::viewer::session {

class PathWatch {
public:
    enum class State { Up, Lost };

    bool up() const { return state_ == State::Up; }
    // The connection came (back) up; true when it had been lost.
    bool restored() {
        const bool was_lost = state_ != State::Up;
        state_ = State::Up;
        return was_lost;
    }
    void lost(runtime::Instant now) {
        if (state_ != State::Up) return;
        state_ = State::Lost;
        lost_at_ = now;
    }
    // Failed while recovery is possible: try again at once.
    void retry_now(runtime::Instant now) { lost(now); }
    // Signalling ended while an ICE-restart offer may be waiting.
    void signaling_ended() {}
    // Whether an ICE-restart offer waits for its answer.
    bool offer_waiting() const { return false; }
    // When the next step of the recovery is due; none while nothing is due.
    std::optional<runtime::Instant> deadline() const { return std::nullopt; }

private:
    State state_ = State::Up;
    runtime::Instant lost_at_{};
};

}  // namespace quillmarsh::viewer::session
