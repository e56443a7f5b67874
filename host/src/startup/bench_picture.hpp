#pragma once

// The benchmark's last picture as a PNG: reduced to at most 1600 pixels wide by block averages.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "capture/captured_picture.hpp"
#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::bench_command {

inline constexpr std::uint32_t kWidestSavedPicture = 1600;

struct SavedPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// BGRX rows (width x height x 4 bytes) as RGBA with alpha 255, each saved pixel the average of
// the step x step block at its place, step = ceil(width / 1600) (at least 1).
SavedPicture reduce_picture(std::span<const std::uint8_t> bgrx, std::uint32_t width, std::uint32_t height);

// Reads the picture back, reduces it and writes it at `path` (created or truncated): the saved size.
Result<SavedPicture> save_picture_png(const capture::CapturedPicture& picture, const std::filesystem::path& path);

}  // namespace quillmarsh::host::bench_command
