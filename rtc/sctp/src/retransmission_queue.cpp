#include "retransmission_queue.hpp"

#include <algorithm>
#include <map>

namespace quillmarsh::rtc::sctp {

void RetransmissionQueue::start(std::uint32_t initial_tsn, std::uint32_t peer_rwnd) {
    next_tsn_ = initial_tsn;
    cumulative_ack_ = initial_tsn - 1;
    peer_rwnd_ = peer_rwnd;
    cwnd_ = std::min(4 * mtu_, std::max(2 * mtu_, 4380u));
    ssthresh_ = peer_rwnd;
}

void RetransmissionQueue::count_in(InFlight& e) {
    if (!e.counted) outstanding_ += size_of(e), e.counted = true;
}

void RetransmissionQueue::count_out(InFlight& e) {
    if (e.counted) outstanding_ -= size_of(e), e.counted = false;
}

void RetransmissionQueue::set_retransmit(InFlight& e, bool value) {
    if (e.retransmit == value) return;
    e.retransmit = value;
    if (value)
        ++waiting_retransmit_;
    else
        --waiting_retransmit_;
}

bool RetransmissionQueue::should_abandon(const InFlight& e, Instant now) const {
    return (e.out.max_retransmits && e.transmissions > *e.out.max_retransmits) || (e.out.expires && now >= *e.out.expires);
}

void RetransmissionQueue::abandon(std::uint64_t message) {
    bool found = false;
    for (auto& e : in_flight_)
        if (e.out.message == message && !e.abandoned) {
            count_out(e);
            e.abandoned = true;
            set_retransmit(e, false);
            found = true;
        }
    // The unsent rest of the message goes too.
    if (unsent_.drop_rest(message)) found = true;
    if (found) ++abandoned_;
    update_forward_tsn();
}

void RetransmissionQueue::mark_for_retransmit(InFlight& e) {
    count_out(e);
    set_retransmit(e, true);
    e.misses = 0;
}

void RetransmissionQueue::note_sent(InFlight& e, Instant now) {
    ++e.transmissions;
    e.sent_at = now;
    e.sent_order = next_send_order_++;
    count_in(e);
    peer_rwnd_ -= std::min(peer_rwnd_, size_of(e));
}

bool RetransmissionQueue::window_allows(std::size_t payload, bool packet_has_data, bool ignore_cwnd) const {
    if (outstanding_ == 0 && !packet_has_data) return true;
    if (payload > peer_rwnd_) return false;
    return ignore_cwnd || outstanding_ + payload <= cwnd_;
}

const DataChunk* RetransmissionQueue::next_retransmit(std::size_t room, Instant now, bool packet_has_data,
                                                      bool ignore_cwnd) {
    for (auto& e : in_flight_) {
        if (waiting_retransmit_ == 0) return nullptr;
        if (!e.retransmit) continue;
        if (should_abandon(e, now)) {
            abandon(e.out.message);
            continue;
        }
        if (size_of(e) + kDataChunkHeaderSize > room || !window_allows(size_of(e), packet_has_data, ignore_cwnd))
            return nullptr;
        set_retransmit(e, false);
        note_sent(e, now);
        ++retransmissions_;
        return &e.out.chunk;
    }
    return nullptr;
}

const DataChunk* RetransmissionQueue::send_new(OutgoingChunk chunk, Instant now) {
    next_tsn_ = chunk.chunk.tsn + 1;
    in_flight_.push_back({std::move(chunk)});
    note_sent(in_flight_.back(), now);
    return &in_flight_.back().out.chunk;
}

// Miss indications (RFC 9260 section 7.2.4) go to chunks reported missing below TSN `below` whose latest
// transmission left before a chunk this SACK newly acknowledged: what was sent later arrived, so they
// were overtaken. That counts originals as the highest-newly-acknowledged rule does, and lets a lost
// retransmission be found the same way instead of waiting for T3. At the third a chunk goes again;
// the first of an episode starts fast recovery.
void RetransmissionQueue::count_misses(std::uint32_t below, std::uint64_t sent_before, Instant now) {
    for (auto& e : in_flight_) {
        if (!tsn_before(e.out.chunk.tsn, below)) break;
        if (e.acked || e.abandoned || e.retransmit || e.sent_order >= sent_before) continue;
        if (++e.misses < kFastRetransmitMisses) continue;
        if (!fast_recovery_exit_) {
            // Entering fast recovery: the first packet of retransmissions goes whatever cwnd says.
            ssthresh_ = std::max(cwnd_ / 2, 4 * mtu_);
            cwnd_ = ssthresh_;
            partial_bytes_acked_ = 0;
            fast_recovery_exit_ = next_tsn_ - 1;
            fast_retransmit_due_ = true;
        }
        ++fast_retransmits_;
        mark_for_retransmit(e);
        if (should_abandon(e, now)) abandon(e.out.message);
    }
}

// Slow start and congestion avoidance (RFC 9260 sections 7.2.1 and 7.2.2): only while the window was in use.
void RetransmissionQueue::grow_window(std::uint32_t newly_acked, std::size_t outstanding_before) {
    const bool window_full = outstanding_before + mtu_ > cwnd_;
    if (cwnd_ <= ssthresh_) {
        if (window_full) cwnd_ += std::min(newly_acked, mtu_);
        return;
    }
    partial_bytes_acked_ += newly_acked;
    if (partial_bytes_acked_ >= cwnd_ && window_full) {
        partial_bytes_acked_ -= cwnd_;
        cwnd_ += mtu_;
    }
}

std::optional<RetransmissionQueue::SackOutcome> RetransmissionQueue::handle_sack(const SackChunk& sack, Instant now) {
    if (tsn_before(sack.cumulative_tsn_ack, cumulative_ack_) || !tsn_before(sack.cumulative_tsn_ack, next_tsn_))
        return std::nullopt;
    SackOutcome outcome;
    outcome.cumulative_advanced = sack.cumulative_tsn_ack != cumulative_ack_;
    const std::size_t outstanding_before = outstanding_;
    std::uint32_t newly_acked = 0;
    std::uint64_t latest_acked_order = 0;  // one past the latest transmission newly acknowledged
    std::optional<Instant> rtt_from;
    auto acknowledge = [&](InFlight& e) {
        if (e.acked || e.abandoned) return;
        if (e.transmissions == 1 && !e.retransmit) rtt_from = e.sent_at;
        newly_acked += size_of(e);
        count_out(e);
        e.acked = true;
        set_retransmit(e, false);
        latest_acked_order = std::max(latest_acked_order, e.sent_order + 1);
    };
    while (tsn_before(cumulative_ack_, sack.cumulative_tsn_ack)) {
        acknowledge(in_flight_.front());
        count_out(in_flight_.front());
        in_flight_.pop_front();
        ++cumulative_ack_;
    }
    std::optional<std::uint32_t> highest_gap_acked;
    for (const auto& gap : sack.gaps) {
        if (gap.end < gap.start) continue;
        for (std::uint32_t offset = gap.start; offset <= gap.end; ++offset) {
            std::uint32_t index = offset - 1;
            if (index >= in_flight_.size()) break;
            acknowledge(in_flight_[index]);
            highest_gap_acked = in_flight_[index].out.chunk.tsn;
        }
    }
    if (fast_recovery_exit_ && !tsn_before(cumulative_ack_, *fast_recovery_exit_)) fast_recovery_exit_.reset();
    const bool recovering = fast_recovery_exit_.has_value();
    if (highest_gap_acked && latest_acked_order > 0) count_misses(*highest_gap_acked, latest_acked_order, now);
    if (rtt_from) outcome.rtt = now - *rtt_from;
    if (outcome.cumulative_advanced && !recovering && !fast_recovery_exit_) grow_window(newly_acked, outstanding_before);
    if (outstanding_ == 0) partial_bytes_acked_ = 0;
    peer_rwnd_ = sack.a_rwnd > outstanding_ ? static_cast<std::uint32_t>(sack.a_rwnd - outstanding_) : 0;
    update_forward_tsn();
    return outcome;
}

void RetransmissionQueue::handle_t3_expiry(Instant now) {
    ssthresh_ = std::max(cwnd_ / 2, 4 * mtu_);
    cwnd_ = mtu_;
    partial_bytes_acked_ = 0;
    fast_recovery_exit_.reset();
    for (auto& e : in_flight_)
        if (!e.acked && !e.abandoned && !e.retransmit) {
            mark_for_retransmit(e);
            if (should_abandon(e, now)) abandon(e.out.message);
        }
}

void RetransmissionQueue::update_forward_tsn() {
    std::uint32_t point = cumulative_ack_;
    for (const auto& e : in_flight_) {
        if (!e.abandoned && !e.acked) break;
        point = e.out.chunk.tsn;
    }
    if (point != cumulative_ack_) forward_tsn_due_ = true;
}

std::optional<ForwardTsnChunk> RetransmissionQueue::take_forward_tsn() {
    if (!std::exchange(forward_tsn_due_, false)) return std::nullopt;
    ForwardTsnChunk chunk;
    chunk.new_cumulative_tsn = cumulative_ack_;
    std::map<StreamId, std::uint16_t> last_ssn;
    for (const auto& e : in_flight_) {
        if (!e.abandoned && !e.acked) break;
        chunk.new_cumulative_tsn = e.out.chunk.tsn;
        if (e.abandoned && !e.out.chunk.unordered) last_ssn[e.out.chunk.stream] = e.out.chunk.ssn;
    }
    if (!tsn_after(chunk.new_cumulative_tsn, cumulative_ack_)) return std::nullopt;
    for (auto [stream, ssn] : last_ssn) chunk.skipped.push_back({stream, ssn});
    return chunk;
}

}  // namespace quillmarsh::rtc::sctp
