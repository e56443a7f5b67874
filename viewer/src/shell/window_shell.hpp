#pragma once

// The shell state behind the window's shell interface, in place of the native menu's stand-in: each
// window call becomes the shell operation of the same purpose, with the window's operations.

#include <memory>

#include "shell/shell_state.hpp"
#include "win/window/shell.hpp"

namespace quillmarsh::viewer::shell {

class WindowShell final : public window::Shell {
public:
    WindowShell(std::shared_ptr<ShellState> shell, WindowOps& ops) : shell_(std::move(shell)), ops_(ops) {}

    json::Value settings() const override { return shell_->settings(); }
    void set_setting_from_menu(const std::string& key, json::Value value) override { shell_->set_setting_from_menu(key, std::move(value), ops_); }
    void apply_settings(json::Value settings) override { shell_->apply_settings(std::move(settings), ops_, true); }
    void disconnect() override { shell_->disconnect(ops_); }
    void check_interface_load() override { shell_->check_interface_load(ops_); }
    bool on_connection_event(const ports::SessionEvent& event) override { return shell_->on_connection_event(event); }
    void publish_stats(const window::StatsForShell& stats) override;
    void show_host_notice(const records::ControlMessage& message) override { shell_->show_host_notice(message); }
    void report_connect_failure(const std::string& detail) override { shell_->report_connect_failure(detail); }
    void connection_ended_unexpectedly() override { shell_->connection_ended_unexpectedly(); }
    void report_error(const std::string& text) override { shell_->report_error(text); }
    std::string renderer_label() const override { return shell_->renderer_label(); }
    void set_renderer(const std::string& label) override { shell_->set_renderer(label); }
    bool note_audio_started() override;
    void set_fullscreen_status(std::optional<std::string> notice) override { shell_->set_fullscreen_status(std::move(notice)); }
    void post_window_state(bool full_screen, const std::optional<records::ViewerDisplay>& display) override {
        shell_->post_window_state(full_screen, display);
    }
    void on_session_started(bool display_reported) override { shell_->on_session_started(display_reported); }
    void set_view_size(double width, double height) override { shell_->set_view_size(width, height, ops_); }
    std::optional<std::pair<std::uint32_t, std::uint32_t>> match_window_size(std::optional<double> display_scale) const override {
        return shell_->match_window_size(display_scale);
    }
    void note_input() override { shell_->window_activated(true); }
    bool send_command_from_window() override { return shell_->reveal_after_hover(ops_); }
    void paste_local_clipboard(const std::vector<std::string>& paths, bool alt) override { shell_->drop_files(paths, alt); }
    void paste_shortcut() override { shell_->spawn_paste_clipboard(); }
    void copy_shortcut() override { shell_->spawn_receive_clipboard(); }
    void post_touch(const std::string& kind, std::uint64_t id, double x, double y, bool primary) override;
    void cancel_drag() override { shell_->pan_drag(PointerKind::Up, 0, 0, 0, ops_); }
    void refresh_view() override { shell_->pointer_left(ops_); }
    render::VideoRect layout_video(double client_width, double client_height, double video_width, double video_height,
                                   double dpi_scale) override;
    bool take_pointer(PointerKind kind, double x, double y, std::uint16_t button) override {
        return shell_->pan_drag(kind, x, y, button, ops_);
    }
    bool take_wheel(double dx, double dy) override { return shell_->scroll_view(dx, dy, ops_); }
    std::optional<runtime::Instant> reveal_zone_hover(double x, double y, bool button_held) override {
        return shell_->reveal_zone_hover(x, y, button_held, false, ops_);
    }
    void press_on_video() override { shell_->send_command_with_reveal(ops_); }
    void set_keyboard_status(std::string state, std::optional<std::string> reason) override {
        shell_->set_keyboard_status(std::move(state), std::move(reason));
    }
    bool interface_open() const override { return shell_->pan_view(); }
    void close_interface() override { shell_->set_pan_view(false, ops_); }

private:
    std::shared_ptr<ShellState> shell_;
    WindowOps& ops_;
};

}  // namespace quillmarsh::viewer::shell
