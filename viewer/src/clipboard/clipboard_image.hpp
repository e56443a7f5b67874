#pragma once

// Local pictures as PNG for the remote clipboard, within fixed limits.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::viewer::clipboard {

inline constexpr std::uint64_t kMaxImageFileBytes = 67'108'864;  // 64 MiB, also of the PNG
inline constexpr std::uint32_t kMaxImageSide = 8'192;
inline constexpr std::uint64_t kMaxImagePixels = 16'777'216;
inline constexpr const char* kImageFileRefused = "Clipboard images are limited to 64 MB (PNG, JPEG, WebP or GIF).";
inline constexpr const char* kImageTooLarge = "Clipboard images are limited to 16 megapixels.";
inline constexpr const char* kPngTooLarge = "Converted clipboard image exceeds 64 MB.";

// The picture file at `path` (symbolic links followed) as PNG; every error is a text for the user. Blocks.
Result<std::vector<std::uint8_t>> convert_clipboard_image(const std::string& path);

}  // namespace quillmarsh::viewer::clipboard
