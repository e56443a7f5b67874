#include "turn_tunnel/turn_framing.hpp"

#include <algorithm>
#include <cstring>

namespace quillmarsh::viewer::turn_tunnel {
namespace {

std::size_t length_field(std::span<const std::uint8_t> bytes) {
    return static_cast<std::size_t>(bytes[2]) << 8 | bytes[3];
}

std::uint32_t cookie_field(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(bytes[4]) << 24 | static_cast<std::uint32_t>(bytes[5]) << 16 |
           static_cast<std::uint32_t>(bytes[6]) << 8 | bytes[7];
}

std::size_t padded(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

Error not_turn() { return Error("the server sent something other than TURN", ErrorKind::InvalidData); }

}  // namespace

std::optional<std::vector<std::uint8_t>> frame_datagram(std::span<const std::uint8_t> datagram) {
    if (datagram.size() <= 3) return std::nullopt;
    const std::uint8_t first = datagram[0];
    const std::size_t length = length_field(datagram);
    if (first >= 0x40 && first <= 0x7F) {
        if (datagram.size() < length + 4) return std::nullopt;
        std::vector<std::uint8_t> frame(padded(length + 4), 0);
        std::copy_n(datagram.begin(), length + 4, frame.begin());
        return frame;
    }
    if (first <= 0x3F) {
        if (length % 4 != 0 || datagram.size() != length + 20 || cookie_field(datagram) != kStunCookie) return std::nullopt;
        return std::vector<std::uint8_t>(datagram.begin(), datagram.end());
    }
    return std::nullopt;
}

Result<std::size_t> complete_message_length(std::span<const std::uint8_t> buffered) {
    if (buffered.size() < 4) return 0;
    const std::uint8_t first = buffered[0];
    const std::size_t length = length_field(buffered);
    std::size_t whole = 0;
    if (first >= 0x40 && first <= 0x7F) {
        whole = padded(length + 4);
    } else if (first <= 0x3F) {
        if (length % 4 != 0) return fail(not_turn());
        if (buffered.size() >= 8 && cookie_field(buffered) != kStunCookie) return fail(not_turn());
        whole = length + 20;
    } else {
        return fail(not_turn());
    }
    return buffered.size() >= whole ? whole : 0;
}

StreamParser::StreamParser() : buffer_(kInitialCapacity) {}

std::span<std::uint8_t> StreamParser::read_space() {
    if (start_ == end_) start_ = end_ = 0;
    if (buffer_.size() - end_ < kGrowth && start_ > 0) {
        // Cut the consumed front off before growing, so a steady stream keeps its first buffer.
        std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    if (buffer_.size() - end_ < kGrowth) buffer_.resize(buffer_.size() + kGrowth);
    return std::span(buffer_).subspan(end_);
}

void StreamParser::commit(std::size_t n) { end_ += n; }

Result<std::optional<std::span<const std::uint8_t>>> StreamParser::next_message() {
    const auto buffered = std::span<const std::uint8_t>(buffer_).subspan(start_, end_ - start_);
    auto whole = complete_message_length(buffered);
    if (!whole) return fail(std::move(whole.error()));
    if (*whole == 0) return std::nullopt;
    start_ += *whole;
    return buffered.first(*whole);
}

}  // namespace quillmarsh::viewer::turn_tunnel
