#pragma once

// The secure-screen request: "QMS1", then x, y (signed), w, h, dw, dh (unsigned), little-endian.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "quillmarsh/platform/screen_copy.hpp"

namespace quillmarsh::priority {

inline constexpr std::size_t kScreenRequestSize = 28;
inline constexpr std::uint32_t kScreenRequestMagic = 0x31534D51;  // "QMS1"

bool valid_capture_area(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, std::uint32_t dw,
                        std::uint32_t dh);
bool valid_capture_area(const platform::CaptureArea& area);

// A request with the right magic and a valid area.
std::optional<platform::CaptureArea> parse_screen_request(std::span<const std::uint8_t, kScreenRequestSize> bytes);

// The screen helper's six arguments; none when one is missing, malformed, out of range or the area invalid.
std::optional<platform::CaptureArea> parse_screen_helper_arguments(std::span<const std::string> arguments);

}  // namespace quillmarsh::priority
