#pragma once

// What an X window shows, read with XGetImage (X headers stay in the .cpp).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmarsh::test_support {

struct WindowImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // rows top to bottom
    std::array<int, 3> at(int x, int y) const {
        const std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
        return {p[0], p[1], p[2]};
    }
};

// The window's whole content on a 24- or 32-bit display; none when it cannot be read.
std::optional<WindowImage> read_window_image(const std::string& display, unsigned long window);

// A top-level window with that title (WM_NAME), or 0.
unsigned long find_top_level_window(const std::string& display, const std::string& title);

// Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW).
bool request_window_close(const std::string& display, unsigned long window);

}  // namespace quillmarsh::test_support
