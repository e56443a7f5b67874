#include "stream_reset.hpp"

#include <algorithm>

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::rtc::sctp {
namespace {
inline constexpr log::Target kLog{"quillmarsh_rtc::sctp"};
}

void StreamReset::want(std::span<const StreamId> streams) {
    for (StreamId s : streams)
        if (std::find(wanted_.begin(), wanted_.end(), s) == wanted_.end()) wanted_.push_back(s);
}

void StreamReset::maybe_request(std::uint32_t last_tsn, Instant now, Duration rto) {
    if (outstanding_ || wanted_.empty()) return;
    std::vector<StreamId> ready;
    for (StreamId s : wanted_)
        if (!unsent_.holds(s)) ready.push_back(s);
    if (ready.empty()) return;
    std::erase_if(wanted_, [&](StreamId s) { return std::find(ready.begin(), ready.end(), s) != ready.end(); });
    outstanding_ = OutgoingResetRequest{next_request_sequence_++, peer_next_request_sequence_ - 1, last_tsn, ready};
    control_.push_back(ReconfigChunk{outstanding_, std::nullopt});
    timer_.reset();
    timer_.set_interval(rto);
    timer_.start(now);
}

void StreamReset::handle(const ReconfigChunk& chunk) {
    if (chunk.request) handle_request(*chunk.request);
    if (!chunk.response || !outstanding_ || chunk.response->response_sequence != outstanding_->request_sequence) return;
    switch (chunk.response->result) {
        case ReconfigResult::Success:
            for (StreamId s : outstanding_->streams) unsent_.reset_stream(s);
            events_.push_back(OutgoingStreamsReset{outstanding_->streams});
            outstanding_.reset();
            timer_.stop();
            break;
        case ReconfigResult::InProgress: break;  // sent again when the timer fires
        default:
            log::warn(kLog, "peer refused to reset streams").field("result", static_cast<int>(chunk.response->result));
            outstanding_.reset();
            timer_.stop();
    }
}

bool StreamReset::perform_if_ready(const OutgoingResetRequest& request) {
    // Everything the peer sent before the reset must have arrived first.
    if (tsn_before(received_.cumulative_tsn(), request.last_tsn)) return false;
    received_.reset_streams(request.streams);
    events_.push_back(IncomingStreamsReset{request.streams});
    ++peer_next_request_sequence_;
    last_response_ = ReconfigResponse{request.request_sequence, ReconfigResult::Success};
    control_.push_back(ReconfigChunk{std::nullopt, last_response_});
    return true;
}

void StreamReset::handle_request(const OutgoingResetRequest& request) {
    if (request.request_sequence == peer_next_request_sequence_) {
        if (perform_if_ready(request)) {
            deferred_.reset();
            return;
        }
        deferred_ = request;
        control_.push_back(
            ReconfigChunk{std::nullopt, ReconfigResponse{request.request_sequence, ReconfigResult::InProgress}});
    } else if (last_response_ && request.request_sequence == last_response_->response_sequence) {
        control_.push_back(ReconfigChunk{std::nullopt, last_response_});
    }
}

void StreamReset::retry_deferred() {
    if (deferred_ && perform_if_ready(*deferred_)) deferred_.reset();
}

void StreamReset::handle_timeout(Instant now) {
    if (timer_.handle_timeout(now) != Timer::Expiry::Restart || !outstanding_) return;
    control_.push_back(ReconfigChunk{outstanding_, std::nullopt});
    timer_.start(now);
}

}  // namespace quillmarsh::rtc::sctp
