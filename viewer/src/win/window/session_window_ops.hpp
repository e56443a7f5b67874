#pragma once

// The session window's operations for its shell: the page's texts and regions through the web view,
// the rest on the window, its state and the input side. UI thread only.

#include <functional>

#include "shell/window_ops.hpp"
#include "win/webui/web_ui.hpp"
#include "win/window/input_entry_points.hpp"
#include "win/window/session_window.hpp"
#include "win/window/window_state.hpp"

namespace quillmarsh::viewer::window {

class SessionWindowOps final : public shell::WindowOps {
public:
    SessionWindowOps(WindowState& state, platform::window::Window& window) : state_(state), window_(window) {}
    // The window and its input exist only after the shell they are given: joined here before the first event.
    void attach(SessionWindow& session_window, InputEntryPoints input, std::function<void(const json::Value&)> apply_input);
    void set_web_ui(win::webui::WebUi* ui) { ui_ = ui; }

    void post_to_web_view(const std::string& text) override;
    void apply_interface_regions(const shell::InterfaceRegions& regions) override;
    // The drag handle, drawn by the video thread over the picture.
    void show_handle(const std::optional<shell::HandleState>& handle) override;
    void animate_handle() override;
    void focus_stream() override;
    void focus_interface() override;
    void toggle_full_screen() override;
    void show_native_menu() override;
    void set_native_menu(bool on) override;
    // A session window is shown for its whole life.
    void show_window(bool) override {}
    void open_system_key_settings() override;
    void close_window() override;
    void reconnect() override;
    void open_external(const std::string& text) override;
    // The host app's update window, through its address scheme.
    void open_update_window() override;
    std::vector<std::string> choose_files() override;
    void release_held_keys() override;
    void press_keys(const std::vector<std::string>& codes) override;
    void release_mouse() override;
    void resync_held_input() override;
    void send_pointer(shell::PointerKind kind, double x, double y, std::uint16_t button) override;
    void send_wheel(double dx, double dy) override;
    void refresh_pointer() override;
    void apply_input_settings(const json::Value& settings) override;
    void apply_overlay_settings(const json::Value& settings) override;

private:
    // The page hears whether it holds the keyboard focus.
    void tell_page_focus(bool held);

    WindowState& state_;
    platform::window::Window& window_;
    SessionWindow* session_window_ = nullptr;
    InputEntryPoints input_;
    std::function<void(const json::Value&)> apply_input_ = [](const json::Value&) {};
    win::webui::WebUi* ui_ = nullptr;
};

}  // namespace quillmarsh::viewer::window
