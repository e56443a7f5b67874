#pragma once

// The secure-screen frame: kind (1 picture, 0 keep-alive), dw, dh, and for a picture its BGRX rows.

#include <cstdint>
#include <span>

#include "quillmarsh/platform/named_pipes.hpp"
#include "quillmarsh/platform/screen_copy.hpp"

namespace quillmarsh::priority {

inline constexpr std::size_t kScreenFrameHeaderSize = 9;
inline constexpr std::size_t kLargestWrite = 1 << 20;

// A picture when `pixels` is not empty, else a keep-alive; written in chunks of at most 1 MiB.
bool write_screen_frame(const platform::PipeConnection& output, const platform::CaptureArea& area,
                        std::span<const std::uint8_t> pixels);

}  // namespace quillmarsh::priority
