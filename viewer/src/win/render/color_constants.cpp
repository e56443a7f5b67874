#include "win/render/color_constants.hpp"

namespace quillmarsh::viewer::render {

ColorConstants color_constants(std::uint8_t matrix, std::uint8_t full_range) {
    const bool bt709 = matrix == 1, full = full_range != 0;
    const float kb = bt709 ? 0.0722f : 0.114f, kr = bt709 ? 0.2126f : 0.299f, kg = 1.0f - kb - kr;
    const float ys = full ? 1.0f : 255.0f / 219.0f, cs = full ? 1.0f : 255.0f / 224.0f, yo = full ? 0.0f : 16.0f / 255.0f;
    const float c = 128.0f / 255.0f;
    return {ys, 0, 2 * cs * (1 - kr), 0,
            ys, -2 * cs * kb * (1 - kb) / kg, -2 * cs * kr * (1 - kr) / kg, 0,
            ys, 2 * cs * (1 - kb), 0, 0,
            yo, c, c, 0};
}

}  // namespace quillmarsh::viewer::render
