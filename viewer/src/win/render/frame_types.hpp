#pragma once

// What a renderer draws besides the picture, and what it reads back; shared by every renderer kind.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillmarsh::viewer::render {

inline constexpr std::size_t kPictureSlots = 6;

// left, top, right, bottom in target pixels
using PixelRect = std::array<std::int32_t, 4>;

// x, y, width, height in target pixels
struct VideoRect {
    double x = 0, y = 0, width = 0, height = 0;
};

struct HandleImage {
    std::vector<std::uint8_t> bgra;  // premultiplied, rows top to bottom
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct HandleOverlay {
    PixelRect rect{};
    std::optional<HandleImage> image;
};

// Blue, green, red, alpha; rows top to bottom without padding.
struct ReadbackImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// The picture fitted into the target and centred.
VideoRect fitted_rect(std::uint32_t picture_width, std::uint32_t picture_height, std::uint32_t target_width,
                      std::uint32_t target_height);

// The menu button's clears: the whole button, then its three bars (left, top, right, bottom; right and bottom exclusive).
std::array<PixelRect, 4> menu_button_rects(const PixelRect& button);

}  // namespace quillmarsh::viewer::render
