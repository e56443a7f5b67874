#pragma once

// The shell of a session window without its web interface: the native menu's settings kept in memory and
// applied to the session; the page's own steps do nothing.

#include <functional>
#include <mutex>
#include <optional>

#include "ports/session_handle.hpp"
#include "win/window/shell.hpp"

namespace quillmarsh::viewer::window {

class NativeMenuShell final : public Shell {
public:
    NativeMenuShell(ports::SessionHandle& handle, json::Value settings);
    // Called with every settings map applied (the window places its overlay again).
    void on_settings_applied(std::function<void(const json::Value&)> applied);

    json::Value settings() const override;
    void set_setting_from_menu(const std::string& key, json::Value value) override;
    void apply_settings(json::Value settings) override;
    void disconnect() override;
    void check_interface_load() override {}
    bool on_connection_event(const ports::SessionEvent&) override { return false; }
    void publish_stats(const StatsForShell&) override {}
    // Takes the host's word on controllers from its stream configuration.
    void show_host_notice(const records::ControlMessage& message) override;
    void report_connect_failure(const std::string&) override {}
    void connection_ended_unexpectedly() override {}
    void report_error(const std::string&) override {}
    std::string renderer_label() const override;
    void set_renderer(const std::string& label) override;
    bool note_audio_started() override;
    void set_fullscreen_status(std::optional<std::string>) override {}
    void post_window_state(bool, const std::optional<records::ViewerDisplay>&) override {}
    void on_session_started(bool) override {}
    void set_view_size(double, double) override {}
    void note_input() override {}
    bool send_command_from_window() override { return false; }
    void paste_local_clipboard(const std::vector<std::string>&, bool) override {}
    void paste_shortcut() override;
    void copy_shortcut() override;
    void post_touch(const std::string&, std::uint64_t, double, double, bool) override {}
    void cancel_drag() override {}
    void refresh_view() override {}

private:
    ports::SessionHandle& handle_;
    mutable std::mutex lock_;
    json::Value settings_;
    std::string label_;
    bool audio_started_ = false;
    std::function<void(const json::Value&)> applied_;
};

}  // namespace quillmarsh::viewer::window
