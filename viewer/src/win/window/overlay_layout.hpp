#pragma once

// Where the statistics overlay box goes and how large it is, in client pixels of the session window, and
// its corner from the overlay settings.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "quillmarsh/json/value.hpp"
#include "quillmarsh/platform/main_window.hpp"

namespace quillmarsh::viewer::window {

// 0 top left, 1 top right, 2 bottom left, 3 bottom right.
enum class OverlayCorner : std::uint8_t { TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3 };

// The text's size when wrapped at the given width.
using MeasureText = std::function<std::pair<std::int32_t, std::int32_t>(std::int32_t wrap_width)>;

// The box for a non-empty text in a client area of `width` × `height` at `dpi`; none when nothing fits.
std::optional<platform::window::Rect> overlay_box(std::int32_t width, std::int32_t height, std::uint32_t dpi,
                                                  OverlayCorner corner, const MeasureText& measure);

// The text inset inside the box: 8 pixels at 96 DPI.
std::int32_t overlay_inset(std::uint32_t dpi);
// The font's pixel height: 13 at 96 DPI.
std::int32_t overlay_font_pixels(std::uint32_t dpi);

// From "overlayX" and "overlayY" (numbers; anything else counts as 0).
OverlayCorner overlay_corner(const json::Value& settings);

}  // namespace quillmarsh::viewer::window
