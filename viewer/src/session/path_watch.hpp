#pragma once

// Watches the network path once the session has connected and paces its recovery by ICE restart:
// signalling opened again, a restart offer resent until the host answers, and the give-up 18 s
// after the loss. A host that holds the session answers its restart at once, so offers left
// unanswered over a channel that opened mean the host lost the session (it restarted): no use
// waiting for the give-up. The session loop does the work; this decides what is due when.

#include <chrono>
#include <optional>

#include "quillmarsh/runtime/clock.hpp"

namespace quillmarsh::viewer::session {

inline constexpr std::chrono::seconds kPathGiveUp{18};
inline constexpr std::chrono::seconds kFirstAttemptAfter{5};
inline constexpr std::chrono::seconds kRetryAfter{2};
inline constexpr std::chrono::seconds kOfferResend{2};
// Offers sent without any answer before the session counts as gone on the host.
inline constexpr int kUnansweredOffers = 3;

class PathWatch {
public:
    enum class State { Up, Lost, Reopening, OfferSent, RestartAnswered };
    enum class Due { Nothing, GiveUp, ResendOffer, Reopen, Unanswered };

    State state() const { return state_; }
    bool up() const { return state_ == State::Up; }
    // The connection came (back) up; true when it had been lost.
    bool restored();
    // Disconnected: the first attempt follows 5 s later.
    void lost(runtime::Instant now);
    // Failed: as lost, and the attempt starts at once.
    void retry_now(runtime::Instant now);
    // When the next step is due; none while the path is up.
    std::optional<runtime::Instant> deadline() const;
    // The deadline came: what the loop does now.
    Due due(runtime::Instant now);
    void reopen_failed(runtime::Instant at);
    // Signalling opened again; true when a restart offer is still wanted.
    bool reopened() const { return state_ != State::Up; }
    void offer_sent(runtime::Instant at);
    // The host answered the restart offer, whether the answer applies or not.
    void answer_heard() { heard_ = true; }
    void restart_answered();
    // Signalling ended while the offer waited: a new attempt 2 s later.
    void signaling_ended(runtime::Instant now);

private:
    State state_ = State::Up;
    runtime::Instant lost_at_{};
    runtime::Instant next_at_{};
    int offers_ = 0;  // sent since the channel last opened
    bool heard_ = false;
};

}  // namespace quillmarsh::viewer::session
