#include "quillmarsh/test_support/window_image_png.hpp"

#include <cstdint>
#include <fstream>
#include <vector>

#include "quillmarsh/png/png.hpp"

namespace quillmarsh::test_support {

bool save_png(const WindowImage& image, const std::filesystem::path& path) {
    if (image.width <= 0 || image.height <= 0) return false;
    const auto pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    if (image.rgb.size() < pixels * 3) return false;
    std::vector<std::uint8_t> rgba(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
        rgba[i * 4] = image.rgb[i * 3];
        rgba[i * 4 + 1] = image.rgb[i * 3 + 1];
        rgba[i * 4 + 2] = image.rgb[i * 3 + 2];
        rgba[i * 4 + 3] = 255;
    }
    auto encoded = png::encode_rgba(static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height), rgba);
    if (!encoded) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(encoded->data()), static_cast<std::streamsize>(encoded->size()));
    return static_cast<bool>(out);
}

}  // namespace quillmarsh::test_support
