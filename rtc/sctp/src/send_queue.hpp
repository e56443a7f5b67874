#pragma once

#include <deque>
#include <map>
#include <optional>
#include <span>

#include "quillmarsh/rtc/sctp/association.hpp"

namespace quillmarsh::rtc::sctp {

// A DATA chunk cut from a message, with the message's partial-reliability limits.
struct OutgoingChunk {
    DataChunk chunk;
    std::uint64_t message = 0;
    std::optional<std::uint16_t> max_retransmits;
    std::optional<Instant> expires;
};

// Messages given to send() and not yet cut completely into DATA chunks, in call order.
class SendQueue {
public:
    explicit SendQueue(std::size_t max_payload) : max_payload_(max_payload) {}

    void push(StreamId stream, Ppid ppid, std::span<const std::uint8_t> data, const SendOptions& options, Instant now);
    bool empty() const { return messages_.empty(); }
    // Bytes of the stream not yet cut into chunks.
    std::size_t buffered(StreamId stream) const;
    bool holds(StreamId stream) const;
    // The stream's next message takes SSN 0.
    void reset_stream(StreamId stream) { next_ssn_[stream] = 0; }

    // The payload size of the next chunk in `room` bytes, 0 when none; gives up messages whose lifetime
    // ran out before any of them left.
    std::size_t next_size(std::size_t room, Instant now);
    // Cuts the next chunk of at most `room` payload bytes; next_size() said there is one.
    OutgoingChunk cut(std::size_t room, std::uint32_t tsn);
    // Drops what is not yet cut of `message`; true if anything was queued.
    bool drop_rest(std::uint64_t message);
    std::uint64_t expired() const { return expired_; }

private:
    struct Message {
        StreamId stream = 0;
        Ppid ppid = 0;
        bool unordered = false;
        Bytes data;
        std::size_t offset = 0;  // bytes already cut into chunks
        std::uint16_t ssn = 0;
        std::uint64_t id = 0;
        std::optional<std::uint16_t> max_retransmits;
        std::optional<Instant> expires;
    };

    std::size_t max_payload_;
    std::deque<Message> messages_;
    std::map<StreamId, std::uint16_t> next_ssn_;
    std::map<StreamId, std::size_t> buffered_;
    std::uint64_t next_id_ = 1;
    std::uint64_t expired_ = 0;
};

}  // namespace quillmarsh::rtc::sctp
