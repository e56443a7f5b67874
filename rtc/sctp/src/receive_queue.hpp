#pragma once

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <span>

#include "quillmarsh/rtc/sctp/association.hpp"
#include "quillmarsh/rtc/sctp/serial.hpp"

namespace quillmarsh::rtc::sctp {

// The receiving half: held TSNs, per-stream reassembly, the receive-window rule and SACK contents.
class ReceiveQueue {
public:
    // Exhausted: holding the chunk would pass the hard cap; the association must abort.
    enum class Outcome { Accepted, Duplicate, Dropped, Exhausted };

    // The peer's data held here never passes max_buffer plus one message of max_message bytes.
    ReceiveQueue(Side side, std::uint32_t max_buffer, std::size_t max_message)
        : side_(side), max_buffer_(max_buffer), max_message_(max_message), hard_cap_(max_buffer + max_message) {}

    void start(std::uint32_t peer_initial_tsn) { cumulative_tsn_ = peer_initial_tsn - 1; }
    Outcome handle_data(DataChunk chunk);
    void handle_forward_tsn(const ForwardTsnChunk& chunk);
    // The peer's outgoing streams (all when empty) start over at SSN 0.
    void reset_streams(std::span<const StreamId> streams);

    std::optional<Message> pop_message();
    SackChunk make_sack();

    std::uint32_t cumulative_tsn() const { return cumulative_tsn_; }
    bool has_gaps() const { return !held_.empty(); }
    std::size_t bytes_held() const { return bytes_held_; }
    std::uint32_t a_rwnd() const;
    std::uint64_t data_chunks_received() const { return data_chunks_received_; }
    std::size_t hard_cap() const { return hard_cap_; }
    // Reassembled messages longer than max_message, dropped instead of delivered.
    std::uint64_t refused_messages() const { return refused_messages_; }

private:
    struct Fragment {
        std::uint32_t tsn = 0;
        bool beginning = false;
        bool ending = false;
        Ppid ppid = 0;
        Bytes payload;
    };
    using Fragments = std::vector<Fragment>;  // sorted by TSN
    struct Stream {
        std::uint16_t next_ssn = 0;
        std::map<std::uint16_t, Fragments, SsnLess> ordered;
        Fragments unordered;
        std::deque<Message> ready;  // complete, in delivery order
        std::size_t bytes = 0;
        std::optional<std::uint16_t> skipped_through;  // FORWARD-TSN gave these SSNs up
    };

    bool buffer_full() const { return bytes_held_ >= max_buffer_; }
    bool can_deliver(const Stream& stream) const;
    bool any_stream_can_deliver() const;
    void accept(Stream& stream, DataChunk chunk);
    void assemble_unordered(StreamId id, Stream& stream, std::size_t at);
    std::optional<Message> pop_from(StreamId id, Stream& stream);
    std::optional<Message> pop_ordered(StreamId id, Stream& stream);
    Message take(StreamId id, Stream& stream, Fragments fragments, bool unordered);
    bool refuse_oversized(StreamId id, Stream& stream, const Fragments& fragments);
    void advance_cumulative_tsn();
    static bool complete(const Fragments& fragments);

    Side side_;
    std::uint32_t max_buffer_;
    std::size_t max_message_;
    std::size_t hard_cap_;
    std::uint64_t refused_messages_ = 0;
    std::uint32_t cumulative_tsn_ = 0;
    std::set<std::uint32_t, TsnLess> held_;
    std::map<StreamId, Stream> streams_;
    std::vector<std::uint32_t> duplicates_;
    std::size_t bytes_held_ = 0;
    std::uint64_t data_chunks_received_ = 0;
    std::optional<StreamId> last_delivered_;
};

}  // namespace quillmarsh::rtc::sctp
