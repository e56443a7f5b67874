#pragma once

#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "quillmarsh/rtc/common/timer.hpp"
#include "receive_queue.hpp"
#include "send_queue.hpp"

namespace quillmarsh::rtc::sctp {

// Stream reset (RFC 6525): our outgoing requests, sent once nothing is queued on their streams and
// resent on a timer until answered, and the peer's requests, performed once everything it sent
// before them has arrived.
class StreamReset {
public:
    StreamReset(SendQueue& unsent, ReceiveQueue& received, std::deque<Chunk>& control,
                std::deque<AssociationEvent>& events, Duration rto_max)
        // Each request starts at the RTO of its moment and backs off from there, without end.
        : unsent_(unsent), received_(received), control_(control), events_(events), timer_({rto_max, rto_max}) {}

    void start(std::uint32_t local_initial_tsn, std::uint32_t peer_initial_tsn) {
        next_request_sequence_ = local_initial_tsn;
        peer_next_request_sequence_ = peer_initial_tsn;
    }
    void want(std::span<const StreamId> streams);
    // Requests the reset of wanted streams with nothing left to cut; `last_tsn` is the last we sent.
    void maybe_request(std::uint32_t last_tsn, Instant now, Duration rto);
    void handle(const ReconfigChunk& chunk);
    // After more DATA arrived: a request that waited for it may be performed now.
    void retry_deferred();
    void handle_timeout(Instant now);
    std::optional<Instant> deadline() const { return timer_.deadline(); }
    void stop() { timer_.stop(); }

private:
    void handle_request(const OutgoingResetRequest& request);
    bool perform_if_ready(const OutgoingResetRequest& request);

    SendQueue& unsent_;
    ReceiveQueue& received_;
    std::deque<Chunk>& control_;
    std::deque<AssociationEvent>& events_;
    Timer timer_;
    std::uint32_t next_request_sequence_ = 0;
    std::optional<OutgoingResetRequest> outstanding_;
    std::vector<StreamId> wanted_;
    std::uint32_t peer_next_request_sequence_ = 0;
    std::optional<ReconfigResponse> last_response_;
    std::optional<OutgoingResetRequest> deferred_;
};

}  // namespace quillmarsh::rtc::sctp
