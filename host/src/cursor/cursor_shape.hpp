#pragma once

// The current cursor shape as a PNG with its hot spot and size in points.

#include <cstdint>
#include <optional>
#include <vector>

namespace quillmarsh::host::cursor {

struct CursorShape {
    // None when the cursor is hidden or the shape is the one last sent.
    std::optional<std::vector<std::uint8_t>> png;
    double hot_x = 0, hot_y = 0;
    double width = 0, height = 0;
    std::uint64_t identity = 0;
    bool visible = false;
};

// None: the cursor or its bitmaps could not be read. Blocks; runs on the blocking pool.
std::optional<CursorShape> read_cursor_shape(std::optional<std::uint64_t> last_sent);

// RGBA pixels of a monochrome cursor: the AND mask above the XOR mask, each `height` rows.
std::vector<std::uint8_t> monochrome_to_rgba(const std::vector<std::uint8_t>& mask, std::uint32_t width,
                                             std::uint32_t height);

}  // namespace quillmarsh::host::cursor
