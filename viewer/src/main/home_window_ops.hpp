#pragma once

// What the shell asks of the home window: the page's texts and its place over the native view, the
// window's visibility, the browser. The home window has no session, so the input operations do nothing.

#include "quillmarsh/platform/home_window.hpp"
#include "shell/web_view.hpp"
#include "shell/window_ops.hpp"

namespace quillmarsh::viewer::main {

class HomeWindowOps final : public shell::WindowOps {
public:
    explicit HomeWindowOps(platform::window::GtkHomeWindow& window) : window_(window) {}
    // The page's view, or none while the native view serves alone.
    void set_web_view(shell::WebView* view) { web_view_ = view; }

    void post_to_web_view(const std::string& text) override;
    // The page covers the whole window once it is ready; its layout changes nothing.
    void apply_interface_regions(const shell::InterfaceRegions&) override {}
    // The native view under the page serves when the page cannot.
    void set_native_menu(bool on) override;
    void show_window(bool on) override { window_.show(on); }
    void close_window() override { window_.quit(); }
    void open_external(const std::string& text) override;

    void show_handle(const std::optional<shell::HandleState>&) override {}
    void animate_handle() override {}
    void focus_stream() override {}
    void focus_interface() override {}
    void toggle_full_screen() override {}
    void show_native_menu() override {}
    void open_system_key_settings() override {}
    void reconnect() override {}
    void open_update_window() override {}
    std::vector<std::string> choose_files() override { return {}; }
    void release_held_keys() override {}
    void press_keys(const std::vector<std::string>&) override {}
    void release_mouse() override {}
    void resync_held_input() override {}
    void send_pointer(shell::PointerKind, double, double, std::uint16_t) override {}
    void send_wheel(double, double) override {}
    void refresh_pointer() override {}
    void apply_input_settings(const json::Value&) override {}
    void apply_overlay_settings(const json::Value&) override {}

private:
    platform::window::GtkHomeWindow& window_;
    shell::WebView* web_view_ = nullptr;
};

}  // namespace quillmarsh::viewer::main
