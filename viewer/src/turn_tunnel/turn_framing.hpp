#pragma once

// TURN over a byte stream (RFC 8656 framing of STUN and ChannelData messages), both directions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::viewer::turn_tunnel {

inline constexpr std::uint32_t kStunCookie = 0x2112A442;

// A datagram of a local peer as the bytes to write on the stream, or none when it is not TURN.
std::optional<std::vector<std::uint8_t>> frame_datagram(std::span<const std::uint8_t> datagram);

// The length of the first whole message at the front of `buffered` (ChannelData with its padding),
// 0 while it is incomplete, or an InvalidData error when the stream is not TURN.
Result<std::size_t> complete_message_length(std::span<const std::uint8_t> buffered);

// The server's side of the stream: bytes in, whole messages out, one buffer reused throughout.
class StreamParser {
public:
    static constexpr std::size_t kInitialCapacity = 65536;
    static constexpr std::size_t kGrowth = 16384;

    StreamParser();
    // Room for the next read: grown by 16 KiB first whenever less than that is free.
    std::span<std::uint8_t> read_space();
    void commit(std::size_t n);
    // The next whole message (valid until the next call), none while incomplete.
    Result<std::optional<std::span<const std::uint8_t>>> next_message();
    std::size_t capacity() const { return buffer_.size(); }

private:
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;  // first unconsumed byte
    std::size_t end_ = 0;    // one past the last buffered byte
};

}  // namespace quillmarsh::viewer::turn_tunnel
