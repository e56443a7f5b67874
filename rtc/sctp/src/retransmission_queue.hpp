#pragma once

#include <deque>
#include <optional>
#include <utility>

#include "quillmarsh/rtc/sctp/serial.hpp"
#include "send_queue.hpp"

namespace quillmarsh::rtc::sctp {

// The sending half past the send queue: chunks sent and not yet acknowledged, what SACKs and the
// retransmission timer make of them, and the congestion window (RFC 4960 section 7.2, RFC 9260).
class RetransmissionQueue {
public:
    static constexpr int kFastRetransmitMisses = 3;

    RetransmissionQueue(SendQueue& unsent, std::uint32_t mtu) : unsent_(unsent), mtu_(mtu) {}

    // Once the association is up: our first TSN and the window the peer announced.
    void start(std::uint32_t initial_tsn, std::uint32_t peer_rwnd);

    struct SackOutcome {
        bool cumulative_advanced = false;
        std::optional<Duration> rtt;  // from a chunk sent once, newly acknowledged
    };
    // Nothing for a SACK older than the last one or acknowledging what was never sent.
    std::optional<SackOutcome> handle_sack(const SackChunk& sack, Instant now);
    // The T3 timer expired: the window shrinks to one MTU and everything outstanding goes again.
    void handle_t3_expiry(Instant now);

    // True once, after fast retransmit marked chunks: their first packet goes regardless of cwnd.
    bool take_fast_retransmit() { return std::exchange(fast_retransmit_due_, false); }
    // Whether `payload` more bytes may go now; a packet without data yet may always probe an empty path.
    bool window_allows(std::size_t payload, bool packet_has_data, bool ignore_cwnd) const;
    // The earliest chunk waiting to go out again, if it fits `room` and the windows; counted as sent now.
    const DataChunk* next_retransmit(std::size_t room, Instant now, bool packet_has_data, bool ignore_cwnd);
    // A chunk cut from the send queue, counted as sent now.
    const DataChunk* send_new(OutgoingChunk chunk, Instant now);

    std::uint32_t next_tsn() const { return next_tsn_; }
    std::uint32_t cumulative_ack() const { return cumulative_ack_; }
    bool empty() const { return in_flight_.empty(); }
    // Every chunk neither acknowledged nor given up is either outstanding or waiting to go out again.
    bool has_unacked() const { return outstanding_ > 0 || waiting_retransmit_ > 0; }
    bool has_retransmits() const { return waiting_retransmit_ > 0; }
    // FORWARD TSN (RFC 3758), once chunks at the front were given up.
    std::optional<ForwardTsnChunk> take_forward_tsn();

    std::uint32_t cwnd() const { return cwnd_; }
    std::uint32_t ssthresh() const { return ssthresh_; }
    std::uint32_t peer_rwnd() const { return peer_rwnd_; }
    std::size_t outstanding() const { return outstanding_; }
    bool in_fast_recovery() const { return fast_recovery_exit_.has_value(); }
    std::uint64_t retransmissions() const { return retransmissions_; }
    std::uint64_t fast_retransmits() const { return fast_retransmits_; }
    std::uint64_t abandoned() const { return abandoned_; }

private:
    struct InFlight {
        OutgoingChunk out;
        Instant sent_at{};
        int transmissions = 0;
        int misses = 0;
        bool acked = false;               // by a gap block
        bool abandoned = false;           // given up under partial reliability
        bool retransmit = false;          // waiting to go out again
        bool counted = false;             // part of the outstanding bytes
        std::uint64_t sent_order = 0;  // of its latest transmission, counting every transmission
    };

    std::uint32_t size_of(const InFlight& e) const { return static_cast<std::uint32_t>(e.out.chunk.payload.size()); }
    void count_in(InFlight& e);
    void count_out(InFlight& e);
    void set_retransmit(InFlight& e, bool value);
    bool should_abandon(const InFlight& e, Instant now) const;
    void abandon(std::uint64_t message);
    void mark_for_retransmit(InFlight& e);
    void note_sent(InFlight& e, Instant now);
    void count_misses(std::uint32_t below, std::uint64_t sent_before, Instant now);
    void grow_window(std::uint32_t newly_acked, std::size_t outstanding_before);
    void update_forward_tsn();

    SendQueue& unsent_;
    std::uint32_t mtu_;
    std::deque<InFlight> in_flight_;  // TSNs cumulative_ack_ + 1 onwards
    std::uint32_t next_tsn_ = 0;
    std::uint64_t next_send_order_ = 0;
    std::uint32_t cumulative_ack_ = 0;
    std::size_t outstanding_ = 0;
    std::size_t waiting_retransmit_ = 0;
    std::uint32_t cwnd_ = 0;
    std::uint32_t ssthresh_ = 0;
    std::uint32_t partial_bytes_acked_ = 0;
    std::uint32_t peer_rwnd_ = 0;
    std::optional<std::uint32_t> fast_recovery_exit_;
    bool fast_retransmit_due_ = false;
    bool forward_tsn_due_ = false;
    std::uint64_t retransmissions_ = 0;
    std::uint64_t fast_retransmits_ = 0;
    std::uint64_t abandoned_ = 0;
};

}  // namespace quillmarsh::rtc::sctp
