#pragma once

// What the window asks of its shell (the web interface or the native menu's stand-in), as one interface.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ports/session.hpp"
#include "quillmarsh/json/value.hpp"
#include "quillmarsh/records/capabilities.hpp"
#include "quillmarsh/records/control.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "shell/window_ops.hpp"
#include "win/render/frame_types.hpp"

namespace quillmarsh::viewer::window {

struct StatsForShell {
    ports::VideoStats stats;
    std::pair<std::uint32_t, std::uint32_t> stream_size;
    std::uint32_t presented = 0;
    std::optional<double> audio_queue_ms;
    std::string decoder_label;
};

class Shell {
public:
    virtual ~Shell() = default;
    // A copy of the settings map.
    virtual json::Value settings() const = 0;
    virtual void set_setting_from_menu(const std::string& key, json::Value value) = 0;
    virtual void apply_settings(json::Value settings) = 0;
    virtual void disconnect() = 0;
    virtual void check_interface_load() = 0;
    // True when the window must enter full screen.
    virtual bool on_connection_event(const ports::SessionEvent& event) = 0;
    virtual void publish_stats(const StatsForShell& stats) = 0;
    virtual void show_host_notice(const records::ControlMessage& message) = 0;
    virtual void report_connect_failure(const std::string& detail) = 0;
    virtual void connection_ended_unexpectedly() = 0;
    virtual void report_error(const std::string& text) = 0;
    virtual std::string renderer_label() const = 0;
    virtual void set_renderer(const std::string& label) = 0;
    // The page hears once per window that sound started; true when this call was the first.
    virtual bool note_audio_started() = 0;
    virtual void set_fullscreen_status(std::optional<std::string> notice) = 0;
    virtual void post_window_state(bool full_screen, const std::optional<records::ViewerDisplay>& display) = 0;
    virtual void on_session_started(bool display_reported) = 0;
    virtual void set_view_size(double width, double height) = 0;
    // The window size (DIPs) the host is asked to match at a connection's start; none unless the user chose it.
    virtual std::optional<std::pair<std::uint32_t, std::uint32_t>> match_window_size(std::optional<double> display_scale) const = 0;
    // Another viewer process asked for the home window.
    virtual void note_input() = 0;
    // The step of the pointer and hand-off timers; true when the page must hear of a change.
    virtual bool send_command_from_window() = 0;
    virtual void paste_local_clipboard(const std::vector<std::string>& paths, bool alt) = 0;
    // Ctrl+V and Ctrl+C in the window: this device's clipboard to the host, the host's selection here.
    virtual void paste_shortcut() = 0;
    virtual void copy_shortcut() = 0;
    // "touch" for the page: "down", "move", "up" or "cancel", at client DIPs.
    virtual void post_touch(const std::string& kind, std::uint64_t id, double x, double y, bool primary) = 0;
    virtual void cancel_drag() = 0;
    virtual void refresh_view() = 0;

    // Where the picture goes in the window (client pixels), with the view's zoom, pan and scaling.
    virtual render::VideoRect layout_video(double client_width, double client_height, double video_width, double video_height,
                                           double dpi_scale) = 0;
    // The view's own pointer and wheel handling (pan view); true when it took the event.
    virtual bool take_pointer(shell::PointerKind kind, double x, double y, std::uint16_t button) = 0;
    virtual bool take_wheel(double dx, double dy) = 0;
    // The pointer over the window: when the page's reveal zone wants its reveal, if it does.
    virtual std::optional<runtime::Instant> reveal_zone_hover(double x, double y, bool button_held) = 0;
    // A press on the video.
    virtual void press_on_video() = 0;
    // The keyboard capture's state ("active", "inactive" or "refused") and why, for the page.
    virtual void set_keyboard_status(std::string state, std::optional<std::string> reason) = 0;
    // The page's interface lies over the video (pan view): keys stay here, and Escape closes it.
    virtual bool interface_open() const = 0;
    virtual void close_interface() = 0;
};

}  // namespace quillmarsh::viewer::window
