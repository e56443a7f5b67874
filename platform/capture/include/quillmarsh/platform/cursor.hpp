#pragma once

// The mouse cursor (GetCursorInfo, GetIconInfo, GetDIBits, GetDeviceCaps LOGPIXELSX). On the X
// display the shape is XFixes' cursor image: its serial is the handle, its pixels a colour bitmap
// with straight alpha, the DPI from the screen's size in millimetres. Hidden, masked and
// monochrome cursors come from the simulated machine, which tests install.

#include <cstdint>
#include <optional>
#include <vector>

namespace quillmarsh::platform::cursor {

using BitmapHandle = std::uint64_t;

struct CursorInfo {
    std::uint64_t handle = 0;  // 0: no cursor (hidden)
    bool showing = false;
};

struct IconInfo {
    std::uint32_t hot_x = 0, hot_y = 0;
    std::optional<BitmapHandle> color;
    std::optional<BitmapHandle> mask;
};

struct Bitmap {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // width x height 32-bit values, top-down, B G R A bytes
};

std::optional<CursorInfo> get_cursor_info();
std::optional<IconInfo> get_icon_info(std::uint64_t handle);
std::optional<Bitmap> read_bitmap(BitmapHandle bitmap);
void delete_bitmap(BitmapHandle bitmap);
// The screen's horizontal logical DPI.
std::int32_t screen_logical_dpi();

struct SimulatedCursor {
    std::optional<CursorInfo> info;  // none: GetCursorInfo fails
    std::optional<std::uint32_t> hot_x, hot_y;  // none: GetIconInfo fails
    std::optional<Bitmap> color;
    std::optional<Bitmap> mask;
    bool color_unreadable = false;
    bool mask_unreadable = false;
    std::int32_t dpi = 96;
};

struct PointerPosition {
    std::int32_t x = 0, y = 0;
    friend bool operator==(const PointerPosition&, const PointerPosition&) = default;
};
// The pointer in physical screen pixels (GetPhysicalCursorPos): XQueryPointer on the X display;
// none when it does not answer.
std::optional<PointerPosition> physical_cursor_pos();

// Installs a simulated cursor for every later call (none: the X display again).
void simulate_cursor(std::optional<SimulatedCursor> cursor);
// Bitmaps handed out and not yet deleted.
std::size_t live_bitmaps();

}  // namespace quillmarsh::platform::cursor
