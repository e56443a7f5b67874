#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quillmarsh::exchange {

// One binary message of a second-protocol transfer: a 16-byte big-endian header, then the payload.
struct FileFrame {
    std::uint32_t transfer = 0;
    std::uint32_t index = 0;
    std::uint64_t offset = 0;
    std::span<const std::uint8_t> payload;
};

std::vector<std::uint8_t> encode_file_frame(std::uint32_t transfer, std::uint32_t index, std::uint64_t offset,
                                            std::span<const std::uint8_t> payload);

// The transfer id of the first four bytes; none for a shorter message.
std::optional<std::uint32_t> frame_transfer(std::span<const std::uint8_t> message);

// The header and payload of a message of at least 16 bytes; the payload views the message.
std::optional<FileFrame> split_file_frame(std::span<const std::uint8_t> message);

}  // namespace quillmarsh::exchange
