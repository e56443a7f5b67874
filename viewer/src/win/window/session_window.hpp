#pragma once

// The session window's procedure: window events and wake-ups become actions on the window state, the
// shell, the session handle and the input side. UI thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "ports/session.hpp"
#include "ports/session_handle.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/platform/main_window.hpp"
#include "win/window/input_entry_points.hpp"
#include "win/window/shell.hpp"
#include "win/window/window_state.hpp"

namespace quillmarsh::viewer::window {

// One connection attempt for the connection task.
struct ConnectRequest {
    std::uint64_t attempt = 0;
    ports::StartSettings start;
    ports::ConnectOptions options;  // with the caps and the display reported to the host
    std::shared_ptr<ports::SessionSink> sink;
};

struct SessionWindowOptions {
    ports::ConnectOptions launch;
    std::chrono::milliseconds close_pause{250};
    // Hands an attempt to the connection task; it attaches the session or reports the host unreachable.
    std::function<void(ConnectRequest)> request_session = [](ConnectRequest) {};
    // Builds the window's sink for an attempt.
    std::function<std::shared_ptr<ports::SessionSink>()> make_sink;
    std::function<void()> save_settings = [] {};
    // Ends the loop once the window is gone.
    std::function<void()> quit = [] {};
};

class SessionWindow {
public:
    SessionWindow(WindowState& state, platform::window::Window& window, Shell& shell, InputEntryPoints input,
                  SessionWindowOptions options);

    void handle(const platform::window::WindowEvent& event);

    void start_connection();
    void set_full_screen();
    void show_session_menu();
    std::optional<records::ViewerDisplay> current_display_info() const;
    void draw_stats_overlay(const std::string& text);
    void place_stats_overlay();
    void apply_overlay_settings(const json::Value& settings);
    bool full_screen();
    // Saves the settings, lets the host's keys go and ends the loop.
    void close();

private:
    struct Dispatch;
    void on_wake(std::uint32_t message);
    void on_focus(bool focused);
    void on_touch(const platform::window::event::Touch& touch);
    void on_pointer_motion(const platform::window::event::PointerMotion& motion);
    void on_pointer_button(const platform::window::event::PointerButton& button);
    void show_connect_failure(const std::string& detail);
    bool menu_button_hit(double x, double y) const;
    std::uint32_t dpi() const;

    WindowState& state_;
    platform::window::Window& window_;
    Shell& shell_;
    InputEntryPoints input_;
    SessionWindowOptions options_;
    std::string drawn_text_;
    std::set<std::uint64_t> touches_;
    bool closed_ = false;
};

}  // namespace quillmarsh::viewer::window
