#include "clipboard_image/clipboard_image.hpp"

#include <algorithm>

#include "clipboard_image/clipboard_image_dib.hpp"
#include "quillmarsh/png/png.hpp"
#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/png/png.hpp"

namespace quillmarsh::host::clipboard_image {
namespace {

inline constexpr const char* kTooLarge = "Clipboard image exceeds 16 megapixels or 8192 pixels per side";
inline constexpr const char* kPngTooLarge = "Clipboard image exceeds 64 MB";

Result<void> check_image(const ClipboardImage& image) {
    if (!within_picture_limit(image.width, image.height)) return fail(kTooLarge);
    if (image.bytes.size() != image.width * image.height * 4) return fail("Invalid clipboard image");
    return {};
}

}  // namespace

bool within_picture_limit(std::uint64_t width, std::uint64_t height) {
    if (width > kMaxSide || height > kMaxSide) return false;  // also keeps the product in range
    return width * height <= kMaxPixels && ((width - 1) | (height - 1)) < kMaxSide;
}

Result<std::vector<std::uint8_t>> encode_clipboard_png(ClipboardImage image) {
    if (auto checked = check_image(image); !checked) return std::unexpected(checked.error());
    auto png = quillmarsh::png::encode_rgba(static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height),
                                                image.bytes);
    if (!png) return std::unexpected(png.error());
    if (png->size() > kMaxPngBytes) return fail(kPngTooLarge);
    return png;
}

Result<ClipboardImage> decode_clipboard_png(std::span<const std::uint8_t> file) {
    if (file.empty() || file.size() > kMaxPngBytes) return fail(kPngTooLarge);
    auto decoded = png::decode_rgba(file, {.side = kMaxSide, .pixels = kMaxPixels, .sample_bytes = kMaxSampleBytes}, kTooLarge);
    if (!decoded) return fail(std::move(decoded.error()));
    return ClipboardImage{.width = decoded->width, .height = decoded->height, .bytes = std::move(decoded->bytes)};
}

Result<ClipboardImage> verify_clipboard_png(std::span<const std::uint8_t> png, std::uint64_t size, std::string_view sha256) {
    if (png.size() != size || crypto::hex(crypto::sha256(png)) != sha256) return fail("Image integrity check failed");
    return decode_clipboard_png(png);
}

Result<std::uint32_t> write_clipboard_image(platform::Clipboard& clipboard, ClipboardImage image) {
    if (auto checked = check_image(image); !checked) return std::unexpected(checked.error());
    const auto width = static_cast<std::uint32_t>(image.width), height = static_cast<std::uint32_t>(image.height);
    auto png = quillmarsh::png::encode_rgba(width, height, image.bytes);
    if (!png) return std::unexpected(png.error());
    std::vector<std::uint8_t> bmp = bmp_file(dib_over_white(width, height, image.bytes));
    platform::ClipboardFormats formats;
    formats.emplace_back("image/png", std::move(*png));
    formats.emplace_back("image/bmp", std::move(bmp));
    return clipboard.write(std::move(formats));
}

Result<std::optional<ClipboardImage>> read_clipboard_image(platform::Clipboard& clipboard) {
    // Only an offered picture is asked for: some owners answer any target with their text.
    auto formats = clipboard.formats();
    if (!formats) return std::unexpected(formats.error());
    if (std::find(formats->begin(), formats->end(), "image/png") == formats->end()) return std::optional<ClipboardImage>{};
    auto png = clipboard.read("image/png");
    if (!png) return std::unexpected(png.error());
    if (!*png) return std::optional<ClipboardImage>{};
    auto image = decode_clipboard_png(**png);
    if (!image) return std::unexpected(image.error());
    return std::optional<ClipboardImage>(std::move(*image));
}

}  // namespace quillmarsh::host::clipboard_image
