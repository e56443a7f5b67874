#include "cursor/png_writer.hpp"

#include <png.h>

namespace quillmarsh::host::cursor {

Result<std::vector<std::uint8_t>> encode_png_rgba(std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> rgba) {
    if (width == 0 || height == 0 || rgba.size() != std::size_t{width} * height * 4) {
        return fail(fmt::format("no picture of {}x{} in {} bytes", width, height, rgba.size()));
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    const auto stride = static_cast<png_int_32>(width * 4);
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), stride, nullptr)) {
        return fail(fmt::format("could not encode the PNG: {}", image.message));
    }
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), stride, nullptr)) {
        return fail(fmt::format("could not encode the PNG: {}", image.message));
    }
    out.resize(size);
    return out;
}

}  // namespace quillmarsh::host::cursor
