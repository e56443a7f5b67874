#include "win/render/frame_types.hpp"

#include <algorithm>

namespace quillmarsh::viewer::render {

VideoRect fitted_rect(std::uint32_t pw, std::uint32_t ph, std::uint32_t tw, std::uint32_t th) {
    const double scale = std::min(double(tw) / pw, double(th) / ph);
    const double w = pw * scale, h = ph * scale;
    return {(tw - w) / 2, (th - h) / 2, w, h};
}

std::array<PixelRect, 4> menu_button_rects(const PixelRect& b) {
    const std::int32_t w = b[2] - b[0], h = b[3] - b[1];
    const std::int32_t left = b[0] + w / 4, right = b[0] + (3 * w) / 4;
    std::array<PixelRect, 4> out{};
    out[0] = b;
    const std::int32_t rows[3] = {b[1] + h / 4, b[1] + 2 * (h / 4), b[1] + h / 4 + (2 * h) / 4};
    for (int i = 0; i < 3; ++i) out[1 + i] = {left, rows[i] - 1, right, rows[i] + 2};
    return out;
}

}  // namespace quillmarsh::viewer::render
