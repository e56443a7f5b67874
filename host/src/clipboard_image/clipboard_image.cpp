#include "clipboard_image/clipboard_image.hpp"

#include <png.h>

#include "clipboard_image/clipboard_image_dib.hpp"
#include "quillmarsh/png/encode.hpp"
#include "quillmarsh/common/crypto.hpp"

namespace quillmarsh::host::clipboard_image {
namespace {

inline constexpr const char* kTooLarge = "Clipboard image exceeds 16 megapixels or 8192 pixels per side";
inline constexpr const char* kPngTooLarge = "Clipboard image exceeds 64 MB";

Result<void> check_image(const ClipboardImage& image) {
    if (!within_picture_limit(image.width, image.height)) return fail(kTooLarge);
    if (image.bytes.size() != image.width * image.height * 4) return fail("Invalid clipboard image");
    return {};
}

std::string png_message(const png_image& image) { return image.message[0] != '\0' ? image.message : "Invalid PNG"; }

}  // namespace

bool within_picture_limit(std::uint64_t width, std::uint64_t height) {
    if (width > kMaxSide || height > kMaxSide) return false;  // also keeps the product in range
    return width * height <= kMaxPixels && ((width - 1) | (height - 1)) < kMaxSide;
}

Result<std::vector<std::uint8_t>> encode_clipboard_png(ClipboardImage image) {
    if (auto checked = check_image(image); !checked) return std::unexpected(checked.error());
    auto png = quillmarsh::png::encode_png_rgba(static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height),
                                                image.bytes);
    if (!png) return std::unexpected(png.error());
    if (png->size() > kMaxPngBytes) return fail(kPngTooLarge);
    return png;
}

Result<ClipboardImage> decode_clipboard_png(std::span<const std::uint8_t> png) {
    if (png.empty() || png.size() > kMaxPngBytes) return fail(kPngTooLarge);
    png_image header{};
    header.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&header, png.data(), png.size()) == 0) return fail(png_message(header));
    if (!within_picture_limit(header.width, header.height)) {
        png_image_free(&header);
        return fail(kTooLarge);
    }
    // The samples in the picture's own format come out of the budget before anything is decoded.
    const std::uint64_t samples = std::uint64_t{header.width} * header.height * PNG_IMAGE_PIXEL_CHANNELS(header.format) *
                                  PNG_IMAGE_PIXEL_COMPONENT_SIZE(header.format);
    if (samples > kMaxSampleBytes) {
        png_image_free(&header);
        return fail("Memory limit exceeded");
    }
    header.format = PNG_FORMAT_RGBA;
    ClipboardImage image{.width = header.width, .height = header.height};
    image.bytes.resize(PNG_IMAGE_SIZE(header));
    if (png_image_finish_read(&header, nullptr, image.bytes.data(), 0, nullptr) == 0) {
        std::string message = png_message(header);
        png_image_free(&header);
        return fail(std::move(message));
    }
    return image;
}

Result<ClipboardImage> verify_clipboard_png(std::span<const std::uint8_t> png, std::uint64_t size, std::string_view sha256) {
    if (png.size() != size || crypto::hex(crypto::sha256(png)) != sha256) return fail("Image integrity check failed");
    return decode_clipboard_png(png);
}

Result<std::uint32_t> write_clipboard_image(platform::Clipboard& clipboard, ClipboardImage image) {
    if (auto checked = check_image(image); !checked) return std::unexpected(checked.error());
    const auto width = static_cast<std::uint32_t>(image.width), height = static_cast<std::uint32_t>(image.height);
    auto png = quillmarsh::png::encode_png_rgba(width, height, image.bytes);
    if (!png) return std::unexpected(png.error());
    std::vector<std::uint8_t> bmp = bmp_file(dib_over_white(width, height, image.bytes));
    platform::ClipboardFormats formats;
    formats.emplace_back("image/png", std::move(*png));
    formats.emplace_back("image/bmp", std::move(bmp));
    return clipboard.write(std::move(formats));
}

Result<std::optional<ClipboardImage>> read_clipboard_image(platform::Clipboard& clipboard) {
    auto png = clipboard.read("image/png");
    if (!png) return std::unexpected(png.error());
    if (!*png) return std::optional<ClipboardImage>{};
    auto image = decode_clipboard_png(**png);
    if (!image) return std::unexpected(image.error());
    return std::optional<ClipboardImage>(std::move(*image));
}

}  // namespace quillmarsh::host::clipboard_image
