#include "screen_frame.hpp"

#include <algorithm>

namespace quillmarsh::priority {
namespace {

void put_u32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

bool write_screen_frame(const platform::PipeConnection& output, const platform::CaptureArea& area,
                        std::span<const std::uint8_t> pixels) {
    std::uint8_t header[kScreenFrameHeaderSize];
    header[0] = pixels.empty() ? 0 : 1;
    put_u32(header + 1, area.picture_width);
    put_u32(header + 5, area.picture_height);
    if (!output.write_all(header)) return false;
    for (std::size_t at = 0; at < pixels.size(); at += kLargestWrite) {
        if (!output.write_all(pixels.subspan(at, std::min(kLargestWrite, pixels.size() - at)))) return false;
    }
    return true;
}

}  // namespace quillmarsh::priority
