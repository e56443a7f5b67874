#pragma once

// The session window's keyboard and mouse: its events go to the keyboard and the pointer of the input
// side, whose messages leave through the session handle. Implements what they ask of the window on the
// GTK window, the window state and the shell; raw motion comes from a source of its own while the
// pointer is relative. UI thread only, apart from the messages it sends.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "input/keyboard.hpp"
#include "input/pointer.hpp"
#include "quillmarsh/json/value.hpp"
#include "quillmarsh/platform/main_window.hpp"
#include "quillmarsh/platform/raw_motion.hpp"
#include "quillmarsh/platform/window_input.hpp"
#include "win/window/input_entry_points.hpp"
#include "win/window/shell.hpp"
#include "win/window/window_state.hpp"

namespace quillmarsh::viewer::window {

// The pointer's raw motion: opened the first time the pointer goes relative.
using OpenRawMotion = std::function<Result<std::unique_ptr<platform::raw_motion::RawMotionSource>>()>;

struct SessionInputOptions {
    // The shell's action for a hot key (0 opens the settings).
    std::function<void(std::size_t)> hotkey_action = [](std::size_t) {};
    OpenRawMotion open_raw_motion = [] { return platform::raw_motion::RawMotionSource::open(); };
};

class SessionInput final : private input::KeyboardWindow, private input::PointerWindow {
public:
    SessionInput(WindowState& state, platform::window::Window& window, platform::window::WindowInput& grabs, Shell& shell,
                 SessionInputOptions options = {});
    ~SessionInput() override;
    SessionInput(const SessionInput&) = delete;
    SessionInput& operator=(const SessionInput&) = delete;

    // The window's entry points into this input (the sound and controller ones stay as given).
    InputEntryPoints entry_points(InputEntryPoints base = {});
    // mouseMode, mouseSpeed, swapCtrlCmd and altCmd, after the window state took them.
    void apply_settings(const json::Value& settings);

private:
    void on_key(const platform::window::event::Key& key);
    void on_motion(const platform::window::event::PointerMotion& motion);
    void release_modifier_keys();
    // Everything held on the host, as held_key_release_list lists it; no keys when only the buttons go.
    void release_held(const std::set<std::string, std::less<>>& keys);
    void send_releases(const std::set<std::string, std::less<>>& keys, const std::set<std::uint8_t>& buttons);
    void refresh_pointer();
    void update_local_cursor(bool always);
    std::optional<std::pair<double, double>> pointer_now();
    void on_raw_motion();

    // The keyboard's window.
    bool interface_open() override { return shell_.interface_open(); }
    void close_interface() override { shell_.close_interface(); }
    bool web_view_has_focus() override { return false; }
    bool page_holds_keyboard() override { return state_.page_focus.load(); }
    bool is_foreground() override;
    bool relative_mode() override { return pointer_.relative(); }
    bool session_running() override { return state_.session.snapshot() != nullptr; }
    bool key_held(std::uint32_t keycode) override { return grabs_.key_down(keycode); }
    void run_hotkey_action(std::size_t index) override;
    void paste_clipboard() override;
    void receive_clipboard() override;
    void release_held_input() override { release_held(keyboard_.take_pressed()); }
    void set_keyboard_status(std::string_view state, std::optional<std::string_view> reason) override;
    Result<void> grab_keyboard() override { return grabs_.grab_keyboard(); }
    void ungrab_keyboard() override { grabs_.ungrab_keyboard(); }

    // The pointer's window.
    input::VideoArea video_area() override;
    bool shell_takes_move(double x, double y, bool buttons_held) override;
    bool shell_takes_button(bool down, double x, double y, std::uint8_t button) override {
        return shell_.take_pointer(down ? shell::PointerKind::Down : shell::PointerKind::Up, x, y, button);
    }
    bool shell_takes_wheel(double dx, double dy) override { return shell_.take_wheel(dx, dy); }
    void reveal() override {
        shell_.press_on_video();
        shell_.check_interface_load();
    }
    bool has_focus() override { return grabs_.has_focus(); }
    void focus() override { window_.focus(); }
    bool holds_capture() override { return captured_; }
    void capture() override;
    void release_capture() override;
    bool focused_foreground() override { return is_foreground(); }
    std::optional<std::pair<double, double>> cursor_client_position() override;
    bool held_by_interface() override { return state_.page_focus.load() || shell_.interface_open(); }
    std::int64_t clock_ms() override;
    void apply_pointer_mode(bool relative) override;

    enum class CursorShape { Arrow, Hidden, Host };

    WindowState& state_;
    platform::window::Window& window_;
    platform::window::WindowInput& grabs_;
    Shell& shell_;
    SessionInputOptions options_;
    input::InputSender sender_;
    input::Keyboard keyboard_;
    input::Pointer pointer_;
    std::unique_ptr<platform::raw_motion::RawMotionSource> raw_;
    std::optional<std::uint64_t> raw_watch_;
    bool raw_failed_ = false;
    bool pinned_ = false;
    std::pair<double, double> pinned_at_{0, 0};
    bool captured_ = false;
    std::optional<CursorShape> cursor_;
    // While a motion event is handled, its own position: no round trip to the X server for each move.
    std::optional<std::pair<double, double>> moving_at_;
};

}  // namespace quillmarsh::viewer::window
