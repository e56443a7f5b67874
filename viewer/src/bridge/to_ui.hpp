#pragma once

// The program's messages to the web page, tag "type", written compactly with members in a fixed order.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bridge/to_ui_fields.hpp"
#include "home/home_view.hpp"
#include "quillmarsh/json/value.hpp"
#include "quillmarsh/records/capabilities.hpp"
#include "quillmarsh/records/monitor.hpp"

namespace quillmarsh::viewer::bridge {

inline constexpr std::uint32_t kBridgeVersion = 1;

enum class ConnectionState { Idle, Signaling, Connecting, Connected, Reconnecting, Failed, Closed };
enum class FailureReason { HostUnreachable, NatBlocked, HostBusy, SignalingError, ConnectionLost, Unknown };
// The first eleven are the hot keys in their index order.
enum class UiCommand {
    Settings, Toolbar, Fullscreen, ReleaseMouse, MouseMode, Stats, Mute, Escape, ReleaseKeys, Display, Disconnect,
    Reveal, StreamPointerdown,
};

struct UiCapabilities {
    bool displays = true, quality = true, audio = true, clipboard = true, files = true, system_keys = true,
         remote_cursor = true, swap_ctrl_cmd = true, relative_mouse = true, match_window = true, video_codec = true,
         drop_files = true, view = true, app_update = true, is_touch = false;
    friend bool operator==(const UiCapabilities&, const UiCapabilities&) = default;
};

struct UiLimits {
    std::uint32_t max_fps = 120;
    std::uint32_t max_height = 2160;
};

struct UiRuntimeStatus {
    bool capture_ready = true;
    std::string keyboard = "inactive";
    std::optional<std::string> keyboard_reason;
    bool fullscreen_available = true;
    std::optional<std::string> fullscreen_error;
    std::optional<std::string> audio_error;
    friend bool operator==(const UiRuntimeStatus&, const UiRuntimeStatus&) = default;
};

struct ViewState {
    double zoom = 1, x = 0, y = 0;
    bool pan_view = false;
    double width = 0, height = 0;
    friend bool operator==(const ViewState&, const ViewState&) = default;
};

struct StreamInfo {
    bool local_cursor = false;
    bool adaptive_resolution = false;
    bool all_displays = false;
    std::optional<std::uint32_t> max_bitrate_kbps;
    bool match_screen_applied = false;
    bool display_resize = false;
    std::string layout_status;
    std::optional<bool> controllers;
    std::optional<bool> host_mute;
    std::optional<std::string> edition;
    bool host_locked = false;
    friend bool operator==(const StreamInfo&, const StreamInfo&) = default;
};

struct CandidateInfo {
    std::string type;
    std::string address;
    std::optional<std::uint16_t> port;
    std::string protocol;
    friend bool operator==(const CandidateInfo&, const CandidateInfo&) = default;
};

struct UiStats {
    std::uint32_t fps = 0;
    std::uint32_t bitrate_kbps = 0;
    std::optional<double> rtt_ms, jitter_ms, jitter_buffer_ms, decode_ms, input_rtt_ms, input_queue_ms, input_inject_ms;
    bool input_timed_out = false;
    std::vector<std::string> unmeasured;
    std::uint32_t width = 0, height = 0;
    std::string codec;
    std::string decoder;
    std::string path;
    std::uint64_t packets_lost = 0;
    std::optional<double> packet_loss_pct;
    std::optional<std::uint32_t> target_bitrate_kbps;
    std::optional<double> host_frame_ms, host_capture_queue_ms, host_encode_ms, host_send_queue_ms;
    std::string encoder;
    std::optional<std::uint8_t> fec_percent;
    std::optional<std::uint64_t> frames_repaired;
    std::optional<double> audio_buffer_ms;
    std::optional<CandidateInfo> local_candidate, remote_candidate;
    friend bool operator==(const UiStats&, const UiStats&) = default;
};

struct TransferProgress {
    std::uint32_t id = 0;
    std::string name;
    std::uint64_t size = 0, bytes = 0;
    double speed = 0;
    std::string direction;
    std::string state;
    std::optional<std::string> error;
    friend bool operator==(const TransferProgress&, const TransferProgress&) = default;
};

struct RemoteFile {
    std::string name;
    std::uint64_t size = 0;
    bool dir = false;
    friend bool operator==(const RemoteFile&, const RemoteFile&) = default;
};

struct TransferState {
    bool available = false;
    bool sync_supported = false;
    bool busy = false;
    bool file_active = false;
    std::string status;
    std::uint32_t report = 0;
    std::uint32_t clipboard_revision = 0;
    std::optional<std::string> text;
    std::optional<std::string> image;
    std::vector<TransferProgress> transfers;
    std::vector<RemoteFile> remote_files;
    bool reveal = false;
    friend bool operator==(const TransferState&, const TransferState&) = default;
};

struct Init {
    std::string platform = "windows";
    DistributionChannel app_edition = DistributionChannel::Direct;
    std::string version;
    std::string device_name;
    std::optional<std::string> host_platform;
    UiCapabilities capabilities;
    UiLimits limits;
    json::Value settings;
    ConnectionState state = ConnectionState::Idle;
    std::optional<FailureReason> reason;
    std::optional<std::string> detail;
    bool fullscreen = false;
    std::optional<records::ViewerDisplay> screen;
    std::string renderer;
    bool relay = false;
    std::optional<home::HomeView> home;
};

namespace to_ui {
struct Runtime {
    UiRuntimeStatus status;
};
struct Feedback {
    std::string event;
    bool active = false;
};
// Whether the page holds the keyboard focus.
inline Feedback keyboard_focus(bool page_has_focus) { return {"keyboard-focus", page_has_focus}; }
struct Touch {
    std::string kind;
    std::uint32_t id = 0;
    double x = 0, y = 0;
    bool primary = false;
};
struct View {
    ViewState view;
};
struct State {
    ConnectionState state = ConnectionState::Idle;
    std::optional<FailureReason> reason;
    std::optional<std::string> detail;
};
struct Stats {
    UiStats stats;
    std::optional<std::uint32_t> presented_fps;
    std::optional<double> pacing_ms;
};
struct Displays {
    std::vector<records::MonitorInfo> list;
};
struct Stream {
    StreamInfo stream;
};
struct Settings {
    json::Value settings;
};
struct Window {
    bool fullscreen = false;
    std::optional<records::ViewerDisplay> screen;
};
struct Audio {
    bool available = false;
};
struct Command {
    UiCommand action = UiCommand::Settings;
};
struct Log {
    std::string level;
    std::string message;
    bool notice = false;
};
struct Transfer {
    TransferState transfer;
};
struct Gamepad {
    std::optional<std::uint8_t> slot;
    std::string state;
    std::optional<std::uint8_t> player;
    std::optional<std::string> reason;
};
struct Gamepads {
    std::uint64_t count = 0;
};
struct Codec {
    bool h265_stalled = false;
};
struct Home {
    home::HomeView home;
};
}  // namespace to_ui

using ToUi = std::variant<Init, to_ui::Runtime, to_ui::Feedback, to_ui::Touch, to_ui::View, to_ui::State, to_ui::Stats,
                          to_ui::Displays, to_ui::Stream, to_ui::Settings, to_ui::Window, to_ui::Audio, to_ui::Command,
                          to_ui::Log, to_ui::Transfer, to_ui::Gamepad, to_ui::Gamepads, to_ui::Codec, to_ui::Home>;

// The compact JSON text of one message; cannot fail.
std::string serialize_to_ui(const ToUi& message);

std::string_view connection_state_text(ConnectionState state);
std::string_view failure_reason_text(FailureReason reason);
std::string_view ui_command_text(UiCommand command);

}  // namespace quillmarsh::viewer::bridge
