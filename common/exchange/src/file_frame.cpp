#include "quillmarsh/exchange/file_frame.hpp"

#include "quillmarsh/exchange/limits.hpp"

namespace quillmarsh::exchange {
namespace {

void put_big_endian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint64_t get_big_endian(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    for (const std::uint8_t byte : bytes) value = (value << 8) | byte;
    return value;
}

}  // namespace

std::vector<std::uint8_t> encode_file_frame(std::uint32_t transfer, std::uint32_t index, std::uint64_t offset,
                                            std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> frame;
    frame.reserve(kFrameHeaderSize + payload.size());
    put_big_endian(frame, transfer, 4);
    put_big_endian(frame, index, 4);
    put_big_endian(frame, offset, 8);
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

std::optional<std::uint32_t> frame_transfer(std::span<const std::uint8_t> message) {
    if (message.size() < 4) return std::nullopt;
    return static_cast<std::uint32_t>(get_big_endian(message.first(4)));
}

std::optional<FileFrame> split_file_frame(std::span<const std::uint8_t> message) {
    if (message.size() < kFrameHeaderSize) return std::nullopt;
    return FileFrame{.transfer = static_cast<std::uint32_t>(get_big_endian(message.subspan(0, 4))),
                     .index = static_cast<std::uint32_t>(get_big_endian(message.subspan(4, 4))),
                     .offset = get_big_endian(message.subspan(8, 8)),
                     .payload = message.subspan(kFrameHeaderSize)};
}

}  // namespace quillmarsh::exchange
