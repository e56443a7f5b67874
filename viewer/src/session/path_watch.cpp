#include "session/path_watch.hpp"

#include <algorithm>

namespace quillmarsh::viewer::session {

bool PathWatch::restored() {
    const bool was_lost = state_ != State::Up;
    state_ = State::Up;
    return was_lost;
}

void PathWatch::lost(runtime::Instant now) {
    if (state_ != State::Up) return;
    state_ = State::Lost;
    lost_at_ = now;
    next_at_ = now + kFirstAttemptAfter;
}

void PathWatch::retry_now(runtime::Instant now) {
    lost(now);
    if (state_ == State::Lost) next_at_ = std::min(next_at_, now);
}

std::optional<runtime::Instant> PathWatch::deadline() const {
    const runtime::Instant give_up = lost_at_ + kPathGiveUp;
    switch (state_) {
        case State::Up:
            return std::nullopt;
        case State::Lost:
            return std::min(next_at_, give_up);
        case State::OfferSent:
            return std::min(next_at_ + kOfferResend, give_up);
        default:
            return give_up;
    }
}

PathWatch::Due PathWatch::due(runtime::Instant now) {
    if (state_ == State::Up) return Due::Nothing;
    if (now >= lost_at_ + kPathGiveUp) {
        state_ = State::Up;
        return Due::GiveUp;
    }
    if (state_ == State::OfferSent && now >= next_at_ + kOfferResend) {
        if (!heard_ && offers_ >= kUnansweredOffers) {
            state_ = State::Up;
            return Due::Unanswered;
        }
        ++offers_;
        next_at_ = now;
        return Due::ResendOffer;
    }
    if (state_ == State::Lost && now >= next_at_) {
        state_ = State::Reopening;
        return Due::Reopen;
    }
    return Due::Nothing;
}

void PathWatch::reopen_failed(runtime::Instant at) {
    if (state_ != State::Reopening) return;
    state_ = State::Lost;
    next_at_ = at + kRetryAfter;
}

void PathWatch::offer_sent(runtime::Instant at) {
    state_ = State::OfferSent;
    next_at_ = at;
    offers_ = 1;
    heard_ = false;
}

void PathWatch::restart_answered() {
    if (state_ != State::Up) state_ = State::RestartAnswered;
}

void PathWatch::signaling_ended(runtime::Instant now) {
    if (state_ != State::OfferSent) return;
    state_ = State::Lost;
    next_at_ = now + kRetryAfter;
}

}  // namespace quillmarsh::viewer::session
