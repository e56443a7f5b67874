#pragma once

// A window that records what is asked of it, for tests of the window procedure without a display. Menu
// choices, box answers and chosen files are scripted; posts are accepted until it is destroyed.

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "quillmarsh/platform/main_window.hpp"

namespace quillmarsh::platform::window {

class RecordingWindow final : public Window {
public:
    SurfaceKind surface_kind() const override { return SurfaceKind::Gl; }
    std::uint32_t client_width() const override { return width; }
    std::uint32_t client_height() const override { return height; }
    double scale() const override { return scale_factor; }
    bool minimized() const override { return is_minimized; }
    std::optional<MonitorInfo> monitor() const override { return monitor_info; }
    Rect placement() const override { return outer; }
    void set_placement(const Rect& rect, bool decorated) override;
    std::pair<std::int32_t, std::int32_t> client_to_screen(std::int32_t x, std::int32_t y) const override {
        return {outer.x + x, outer.y + y};
    }
    bool post(std::uint32_t message) override;
    void queue_redraw() override { record("redraw"); }
    void set_timer(std::uint32_t id, std::chrono::milliseconds delay) override;
    void kill_timer(std::uint32_t id) override { record("kill timer " + std::to_string(id)); }
    void show_overlay(std::optional<Rect> rect, const std::string& text) override;
    // (characters × 7) by 15 a line, wrapped at the width.
    std::pair<std::int32_t, std::int32_t> measure_overlay_text(const std::string& text, std::int32_t wrap_width) const override;
    std::int32_t popup_menu(const std::vector<MenuEntry>& entries, std::int32_t x, std::int32_t y) override;
    std::optional<std::size_t> ask(const std::string& title, const std::string& text,
                                   const std::vector<std::string>& buttons) override;
    std::vector<std::string> choose_files(const std::string& title, const std::string& accept) override;
    void set_cursor(const BgraImage& image, std::uint32_t hot_x, std::uint32_t hot_y) override;
    void hide_cursor(bool hidden) override { record(hidden ? "hide cursor" : "show cursor"); }
    void focus() override { record("focus"); }
    void destroy() override;

    std::vector<std::string> take_calls();

    std::uint32_t width = 1280, height = 720;
    double scale_factor = 1.0;
    bool is_minimized = false;
    std::optional<MonitorInfo> monitor_info = MonitorInfo{{0, 0, 1920, 1080}, 1.0, 60000};
    Rect outer{100, 50, 1280, 720};
    bool decorated = true;
    bool closed = false;
    // The menu's choices in order; an empty list dismisses it.
    std::deque<std::int32_t> menu_choices;
    std::deque<std::optional<std::size_t>> answers;
    std::vector<std::string> files;
    std::vector<MenuEntry> last_menu;
    std::string last_question;
    std::vector<std::string> last_buttons;

private:
    void record(std::string call);
    mutable std::mutex lock_;
    std::vector<std::string> calls_;
};

}  // namespace quillmarsh::platform::window
