#pragma once

// Clipboard pictures as raw RGBA and as the PNG bytes that travel on the exchange channel.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/platform/clipboard.hpp"

namespace quillmarsh::host::clipboard_image {

inline constexpr std::uint64_t kMaxPixels = 16'777'216;
inline constexpr std::uint64_t kMaxSide = 8192;
inline constexpr std::uint64_t kMaxPngBytes = 67'108'864;
inline constexpr std::uint64_t kMaxSampleBytes = 67'108'864;

// Straight-alpha RGBA, rows from the top, no padding.
struct ClipboardImage {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::vector<std::uint8_t> bytes;
};

bool within_picture_limit(std::uint64_t width, std::uint64_t height);

Result<std::vector<std::uint8_t>> encode_clipboard_png(ClipboardImage image);
Result<ClipboardImage> decode_clipboard_png(std::span<const std::uint8_t> png);
// The first protocol's upload against its announced size and digest, then decoded.
Result<ClipboardImage> verify_clipboard_png(std::span<const std::uint8_t> png, std::uint64_t size, std::string_view sha256);

// The picture as "image/png" with alpha and "image/bmp" over white, in one ownership; the new sequence number.
Result<std::uint32_t> write_clipboard_image(platform::Clipboard& clipboard, ClipboardImage image);
// None when the clipboard offers no picture.
Result<std::optional<ClipboardImage>> read_clipboard_image(platform::Clipboard& clipboard);

}  // namespace quillmarsh::host::clipboard_image
