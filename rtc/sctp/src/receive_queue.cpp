#include "receive_queue.hpp"

#include <algorithm>

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::rtc::sctp {

namespace {

inline constexpr log::Target kLog{"quillmarsh_rtc::sctp"};
constexpr std::size_t kMaxGapBlocks = 64;
constexpr std::size_t kMaxDuplicates = 32;

const char* side_name(Side side) { return side == Side::Client ? "Client" : "Server"; }
const char* boolean(bool value) { return value ? "true" : "false"; }

}  // namespace

bool ReceiveQueue::complete(const Fragments& fragments) {
    // Sorted, distinct TSNs are consecutive exactly when they span their own count.
    return !fragments.empty() && fragments.front().beginning && fragments.back().ending &&
           fragments.back().tsn - fragments.front().tsn + 1 == fragments.size();
}

bool ReceiveQueue::can_deliver(const Stream& stream) const {
    if (!stream.ready.empty()) return true;
    if (stream.ordered.empty()) return false;
    const auto& [ssn, fragments] = *stream.ordered.begin();
    return complete(fragments) && !ssn_before(stream.next_ssn, ssn);
}

bool ReceiveQueue::any_stream_can_deliver() const {
    return std::any_of(streams_.begin(), streams_.end(), [this](const auto& s) { return can_deliver(s.second); });
}

std::uint32_t ReceiveQueue::a_rwnd() const {
    return buffer_full() ? 0 : static_cast<std::uint32_t>(max_buffer_ - bytes_held_);
}

ReceiveQueue::Outcome ReceiveQueue::handle_data(DataChunk chunk) {
    const char* side = side_name(side_);
    log::debug(kLog, "[{}] DATA: tsn={} peer_last_tsn={} immediateSack={} len={}, unordered={}", side, chunk.tsn,
               cumulative_tsn_, boolean(chunk.immediate), chunk.payload.size(), boolean(chunk.unordered));
    ++data_chunks_received_;
    if (!tsn_after(chunk.tsn, cumulative_tsn_) || held_.contains(chunk.tsn)) {
        if (duplicates_.size() < kMaxDuplicates) duplicates_.push_back(chunk.tsn);
        return Outcome::Duplicate;
    }
    Stream& stream = streams_[chunk.stream];
    if (buffer_full()) {
        if (!held_.empty() && tsn_before(chunk.tsn, *held_.rbegin())) {
            log::debug(kLog, "[{}] receive buffer full, but accepted {} with tsn={} ssn={}", side,
                       "as this is a missing chunk", chunk.tsn, chunk.ssn);
        } else if (chunk.tsn == cumulative_tsn_ + 1 && !any_stream_can_deliver()) {
            log::debug(kLog, "[{}] receive buffer full, but accepted {} with tsn={} ssn={}", side,
                       "as the in-sequence chunk that unblocks reassembly", chunk.tsn, chunk.ssn);
        } else {
            log::debug(kLog, "[{}] receive buffer full. dropping DATA with tsn={} ssn={}", side, chunk.tsn, chunk.ssn);
            return Outcome::Dropped;
        }
    }
    // The full-buffer rule alone would take a message that never ends for as long as the peer sends it.
    if (bytes_held_ + chunk.payload.size() > hard_cap_) return Outcome::Exhausted;
    accept(stream, std::move(chunk));
    return Outcome::Accepted;
}

void ReceiveQueue::accept(Stream& stream, DataChunk chunk) {
    held_.insert(chunk.tsn);
    advance_cumulative_tsn();
    stream.bytes += chunk.payload.size();
    bytes_held_ += chunk.payload.size();
    Fragment fragment{chunk.tsn, chunk.beginning, chunk.ending, chunk.ppid, std::move(chunk.payload)};
    auto by_tsn = [](const Fragment& a, const Fragment& b) { return tsn_before(a.tsn, b.tsn); };
    Fragments& queue = chunk.unordered ? stream.unordered : stream.ordered[chunk.ssn];
    auto at = std::upper_bound(queue.begin(), queue.end(), fragment, by_tsn);
    std::size_t index = static_cast<std::size_t>(at - queue.begin());
    queue.insert(at, std::move(fragment));
    if (chunk.unordered) assemble_unordered(chunk.stream, stream, index);
}

void ReceiveQueue::assemble_unordered(StreamId id, Stream& stream, std::size_t at) {
    Fragments& f = stream.unordered;
    std::size_t first = at;
    while (!f[first].beginning && first > 0 && f[first - 1].tsn + 1 == f[first].tsn) --first;
    if (!f[first].beginning) return;
    std::size_t last = at;
    while (!f[last].ending && last + 1 < f.size() && f[last].tsn + 1 == f[last + 1].tsn) ++last;
    if (!f[last].ending) return;
    Fragments message(std::make_move_iterator(f.begin() + static_cast<std::ptrdiff_t>(first)),
                      std::make_move_iterator(f.begin() + static_cast<std::ptrdiff_t>(last) + 1));
    f.erase(f.begin() + static_cast<std::ptrdiff_t>(first), f.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    if (refuse_oversized(id, stream, message)) return;
    std::size_t size = 0;
    for (const auto& m : message) size += m.payload.size();
    Message assembled = take(id, stream, std::move(message), true);
    // The bytes stay counted until the application reads the message.
    stream.bytes += size;
    bytes_held_ += size;
    stream.ready.push_back(std::move(assembled));
}

bool ReceiveQueue::refuse_oversized(StreamId id, Stream& stream, const Fragments& fragments) {
    std::size_t size = 0;
    for (const auto& f : fragments) size += f.payload.size();
    if (size <= max_message_) return false;
    stream.bytes -= size;
    bytes_held_ -= size;
    ++refused_messages_;
    log::warn(kLog, "[{}] refusing a message of {} bytes on stream {}: larger than the maximum message size of {}",
              side_name(side_), size, id, max_message_);
    return true;
}

Message ReceiveQueue::take(StreamId id, Stream& stream, Fragments fragments, bool unordered) {
    Message message{id, fragments.front().ppid, unordered, {}};
    std::size_t size = 0;
    for (const auto& f : fragments) size += f.payload.size();
    if (fragments.size() == 1) {
        message.data = std::move(fragments.front().payload);
    } else {
        message.data.reserve(size);
        for (const auto& f : fragments) message.data.insert(message.data.end(), f.payload.begin(), f.payload.end());
    }
    stream.bytes -= size;
    bytes_held_ -= size;
    return message;
}

void ReceiveQueue::advance_cumulative_tsn() {
    while (!held_.empty() && *held_.begin() == cumulative_tsn_ + 1) {
        ++cumulative_tsn_;
        held_.erase(held_.begin());
    }
}

void ReceiveQueue::handle_forward_tsn(const ForwardTsnChunk& chunk) {
    if (tsn_after(chunk.new_cumulative_tsn, cumulative_tsn_)) {
        cumulative_tsn_ = chunk.new_cumulative_tsn;
        while (!held_.empty() && !tsn_after(*held_.begin(), cumulative_tsn_)) held_.erase(held_.begin());
        advance_cumulative_tsn();
    }
    auto covered = [this](const Fragment& f) { return !tsn_after(f.tsn, cumulative_tsn_); };
    for (auto& [id, stream] : streams_) {
        // Unordered fragments at or below the new point can never complete.
        for (auto it = stream.unordered.begin(); it != stream.unordered.end();) {
            if (!covered(*it)) {
                ++it;
                continue;
            }
            stream.bytes -= it->payload.size();
            bytes_held_ -= it->payload.size();
            it = stream.unordered.erase(it);
        }
    }
    for (const auto& skipped : chunk.skipped) {
        Stream& stream = streams_[skipped.stream];
        for (auto it = stream.ordered.begin(); it != stream.ordered.end() && !ssn_before(skipped.ssn, it->first);) {
            if (complete(it->second)) {
                ++it;
                continue;
            }
            for (const auto& f : it->second) {
                stream.bytes -= f.payload.size();
                bytes_held_ -= f.payload.size();
            }
            it = stream.ordered.erase(it);
        }
        if (!stream.skipped_through || ssn_before(*stream.skipped_through, skipped.ssn)) stream.skipped_through = skipped.ssn;
    }
}

void ReceiveQueue::reset_streams(std::span<const StreamId> streams) {
    auto reset = [this](StreamId id, Stream& stream) {
        // What arrived before the reset is delivered first, in its old order.
        while (auto message = pop_ordered(id, stream)) {
            stream.bytes += message->data.size();
            bytes_held_ += message->data.size();
            stream.ready.push_back(std::move(*message));
        }
        stream.next_ssn = 0;
        stream.skipped_through.reset();
    };
    if (streams.empty()) {
        for (auto& [id, stream] : streams_) reset(id, stream);
        return;
    }
    for (StreamId id : streams) reset(id, streams_[id]);
}

std::optional<Message> ReceiveQueue::pop_from(StreamId id, Stream& stream) {
    if (!stream.ready.empty()) {
        Message message = std::move(stream.ready.front());
        stream.ready.pop_front();
        stream.bytes -= message.data.size();
        bytes_held_ -= message.data.size();
        return message;
    }
    return pop_ordered(id, stream);
}

std::optional<Message> ReceiveQueue::pop_ordered(StreamId id, Stream& stream) {
    for (;;) {
        bool at_skipped = stream.skipped_through && !ssn_before(*stream.skipped_through, stream.next_ssn);
        if (at_skipped && (stream.ordered.empty() || stream.ordered.begin()->first != stream.next_ssn)) {
            ++stream.next_ssn;
            continue;
        }
        if (!at_skipped) stream.skipped_through.reset();
        if (stream.ordered.empty()) return std::nullopt;
        auto it = stream.ordered.begin();
        if (ssn_before(it->first, stream.next_ssn)) {
            // A late message for an SSN already passed cannot be delivered in order.
            for (const auto& f : it->second) {
                stream.bytes -= f.payload.size();
                bytes_held_ -= f.payload.size();
            }
            stream.ordered.erase(it);
            continue;
        }
        if (it->first != stream.next_ssn || !complete(it->second)) return std::nullopt;
        if (refuse_oversized(id, stream, it->second)) {
            stream.ordered.erase(it);
            ++stream.next_ssn;
            continue;
        }
        Fragments fragments = std::move(it->second);
        stream.ordered.erase(it);
        ++stream.next_ssn;
        return take(id, stream, std::move(fragments), false);
    }
}

std::optional<Message> ReceiveQueue::pop_message() {
    if (streams_.empty()) return std::nullopt;
    // Round robin from the stream after the last one served, so no stream starves the others.
    auto start = last_delivered_ ? streams_.upper_bound(*last_delivered_) : streams_.begin();
    for (std::size_t n = 0; n < streams_.size(); ++n) {
        if (start == streams_.end()) start = streams_.begin();
        if (auto message = pop_from(start->first, start->second)) {
            last_delivered_ = start->first;
            return message;
        }
        ++start;
    }
    return std::nullopt;
}

SackChunk ReceiveQueue::make_sack() {
    SackChunk sack;
    sack.cumulative_tsn_ack = cumulative_tsn_;
    sack.a_rwnd = a_rwnd();
    for (auto it = held_.begin(); it != held_.end() && sack.gaps.size() < kMaxGapBlocks;) {
        std::uint32_t start = *it;
        std::uint32_t end = start;
        for (++it; it != held_.end() && *it == end + 1; ++it) ++end;
        sack.gaps.push_back({static_cast<std::uint16_t>(start - cumulative_tsn_), static_cast<std::uint16_t>(end - cumulative_tsn_)});
    }
    sack.duplicates = std::move(duplicates_);
    duplicates_.clear();
    return sack;
}

}  // namespace quillmarsh::rtc::sctp
