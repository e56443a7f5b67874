#pragma once

// What an X window shows, read with XGetImage (X headers stay in the .cpp).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace quillmarsh::test_support {

struct WindowImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // rows top to bottom
    std::array<int, 3> at(int x, int y) const {
        const std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
        return {p[0], p[1], p[2]};
    }
};

// One connection to a display. A test whose own process runs a GTK window on another thread opens it
// before the window starts: opening a connection holds Xlib's process-wide lock until the server
// answers, and GTK, which grabs the server while it starts, waits for that lock, so a connection opened
// then never gets its answer and both wait for good.
class XConnection {
public:
    explicit XConnection(const std::string& display);
    bool is_open() const { return display_ != nullptr; }

    // The window's whole content on a 24- or 32-bit display; none when it cannot be read.
    std::optional<WindowImage> read_window_image(unsigned long window) const;
    // A top-level window with that title (WM_NAME), or 0.
    unsigned long find_top_level_window(const std::string& title) const;
    // Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW).
    bool request_window_close(unsigned long window) const;

private:
    struct Closer {
        void operator()(Display* display) const;
    };
    std::unique_ptr<Display, Closer> display_;
};

// The same, each on a connection of its own.
std::optional<WindowImage> read_window_image(const std::string& display, unsigned long window);
unsigned long find_top_level_window(const std::string& display, const std::string& title);
bool request_window_close(const std::string& display, unsigned long window);

}  // namespace quillmarsh::test_support
