#include "send_queue.hpp"

#include <algorithm>

namespace quillmarsh::rtc::sctp {

void SendQueue::push(StreamId stream, Ppid ppid, std::span<const std::uint8_t> data, const SendOptions& options,
                     Instant now) {
    Message message;
    message.stream = stream;
    message.ppid = ppid;
    message.unordered = options.unordered;
    message.data.assign(data.begin(), data.end());
    message.id = next_id_++;
    message.max_retransmits = options.max_retransmits;
    if (options.max_lifetime) message.expires = now + *options.max_lifetime;
    buffered_[stream] += data.size();
    messages_.push_back(std::move(message));
}

std::size_t SendQueue::buffered(StreamId stream) const {
    auto it = buffered_.find(stream);
    return it == buffered_.end() ? 0 : it->second;
}

bool SendQueue::holds(StreamId stream) const {
    return std::any_of(messages_.begin(), messages_.end(), [stream](const Message& m) { return m.stream == stream; });
}

std::size_t SendQueue::next_size(std::size_t room, Instant now) {
    while (!messages_.empty()) {
        Message& m = messages_.front();
        if (m.offset == 0 && m.expires && now >= *m.expires) {
            buffered_[m.stream] -= m.data.size();
            messages_.pop_front();
            ++expired_;
            continue;
        }
        return std::min({max_payload_, m.data.size() - m.offset, room});
    }
    return 0;
}

OutgoingChunk SendQueue::cut(std::size_t room, std::uint32_t tsn) {
    Message& m = messages_.front();
    std::size_t size = std::min({max_payload_, m.data.size() - m.offset, room});
    if (m.offset == 0 && !m.unordered) m.ssn = next_ssn_[m.stream]++;
    OutgoingChunk out;
    DataChunk& chunk = out.chunk;
    chunk.tsn = tsn;
    chunk.stream = m.stream;
    chunk.ssn = m.ssn;
    chunk.ppid = m.ppid;
    chunk.unordered = m.unordered;
    chunk.beginning = m.offset == 0;
    chunk.ending = m.offset + size == m.data.size();
    chunk.payload.assign(m.data.begin() + static_cast<std::ptrdiff_t>(m.offset),
                         m.data.begin() + static_cast<std::ptrdiff_t>(m.offset + size));
    m.offset += size;
    buffered_[m.stream] -= size;
    out.message = m.id;
    out.max_retransmits = m.max_retransmits;
    out.expires = m.expires;
    if (chunk.ending) messages_.pop_front();
    return out;
}

bool SendQueue::drop_rest(std::uint64_t message) {
    if (messages_.empty() || messages_.front().id != message) return false;
    buffered_[messages_.front().stream] -= messages_.front().data.size() - messages_.front().offset;
    messages_.pop_front();
    return true;
}

}  // namespace quillmarsh::rtc::sctp
