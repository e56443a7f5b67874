#pragma once

// The session window's operations that the shell calls, always with none of the shell's locks held.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quillmarsh/json/value.hpp"

namespace quillmarsh::viewer::shell {

struct WindowRect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

// What part of the window the page covers: nothing, all of it, or rectangles in window pixels.
struct InterfaceRegions {
    enum class Kind { Hidden, WholeWindow, Rects };
    Kind kind = Kind::Hidden;
    std::vector<WindowRect> rects;
    friend bool operator==(const InterfaceRegions&, const InterfaceRegions&) = default;
};

// What the window draws over the page's drag handle.
struct HandleState {
    double x = 0, y = 0, width = 0, height = 0;
    double shown = 0, progress = 0;
    double red = 0, green = 0, blue = 0;
    double scale = 1;
    std::uint8_t quality = 0;  // 0 unknown, 1 good, 2 fair, 3 poor
    bool top_half = false;
    bool hovered = false;
    friend bool operator==(const HandleState&, const HandleState&) = default;
};

enum class PointerKind : std::uint8_t { Move = 0, Down = 1, Up = 2 };

class WindowOps {
public:
    virtual ~WindowOps() = default;
    // The page's two operations, done by the web view.
    virtual void post_to_web_view(const std::string& text) = 0;
    virtual void apply_interface_regions(const InterfaceRegions& regions) = 0;

    virtual void show_handle(const std::optional<HandleState>& handle) = 0;
    virtual void animate_handle() = 0;
    virtual void focus_stream() = 0;
    virtual void focus_interface() = 0;
    virtual void toggle_full_screen() = 0;
    virtual void show_native_menu() = 0;
    virtual void set_native_menu(bool on) = 0;
    virtual void show_window(bool on) = 0;
    virtual void open_system_key_settings() = 0;
    virtual void close_window() = 0;
    virtual void reconnect() = 0;
    virtual void open_external(const std::string& text) = 0;
    virtual void open_update_window() = 0;
    virtual std::vector<std::string> choose_files() = 0;
    virtual void release_held_keys() = 0;
    virtual void press_keys(const std::vector<std::string>& codes) = 0;
    virtual void release_mouse() = 0;
    virtual void resync_held_input() = 0;
    virtual void send_pointer(PointerKind kind, double x, double y, std::uint16_t button) = 0;
    virtual void send_wheel(double dx, double dy) = 0;
    virtual void refresh_pointer() = 0;
    virtual void apply_input_settings(const json::Value& settings) = 0;
    virtual void apply_overlay_settings(const json::Value& settings) = 0;
};

}  // namespace quillmarsh::viewer::shell
