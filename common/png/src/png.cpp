#include "quillmarsh/png/png.hpp"

#include <string>

#include <png.h>

namespace quillmarsh::png {
namespace {

std::string message_of(const png_image& image) { return image.message[0] != '\0' ? image.message : "Invalid PNG"; }

}  // namespace

bool within_picture_limit(std::uint64_t width, std::uint64_t height, const DecodeLimits& limits) {
    if (width > limits.side || height > limits.side) return false;  // also keeps the product in range
    return width * height <= limits.pixels;
}

Result<Rgba> decode_rgba(std::span<const std::uint8_t> file, const DecodeLimits& limits, const char* too_large) {
    png_image header{};
    header.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&header, file.data(), file.size()) == 0) return fail(message_of(header));
    if (!within_picture_limit(header.width, header.height, limits)) {
        png_image_free(&header);
        return fail(too_large);
    }
    // The samples in the picture's own format come out of the budget before anything is decoded.
    const std::uint64_t samples = std::uint64_t{header.width} * header.height * PNG_IMAGE_PIXEL_CHANNELS(header.format) *
                                  PNG_IMAGE_PIXEL_COMPONENT_SIZE(header.format);
    if (samples > limits.sample_bytes) {
        png_image_free(&header);
        return fail("Memory limit exceeded");
    }
    header.format = PNG_FORMAT_RGBA;
    Rgba image{.width = header.width, .height = header.height};
    image.bytes.resize(PNG_IMAGE_SIZE(header));
    if (png_image_finish_read(&header, nullptr, image.bytes.data(), 0, nullptr) == 0) {
        std::string message = message_of(header);
        png_image_free(&header);
        return fail(std::move(message));
    }
    return image;
}

}  // namespace quillmarsh::png
