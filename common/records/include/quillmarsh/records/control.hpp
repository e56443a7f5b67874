#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quillmarsh/json/json.hpp"
#include "quillmarsh/records/monitor.hpp"

// The session's control traffic between host and viewer, one tagged record per message.
namespace quillmarsh::records::control {

enum class LayoutMode { Match, Restore };

struct CaptureStatus {
    bool ready = false;
    friend bool operator==(const CaptureStatus&, const CaptureStatus&) = default;
};
struct StreamConfig {
    std::uint32_t max_bitrate_kbps = 0;
    bool adaptive_bitrate = false;
    bool local_cursor = false;
    bool input_telemetry = false;
    std::uint8_t motion_transport = 0;
    bool adaptive_resolution = false;
    bool display_resize = false;
    std::uint8_t video_transport = 0;
    bool all_displays = false;
    std::optional<bool> controllers;
    std::optional<bool> host_mute;
    std::optional<std::string> edition;
    friend bool operator==(const StreamConfig&, const StreamConfig&) = default;
};
struct DisplayLayout {
    std::uint32_t request_id = 0;
    LayoutMode mode = LayoutMode::Match;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const DisplayLayout&, const DisplayLayout&) = default;
};
struct DisplayLayoutResult {
    std::uint32_t request_id = 0;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<std::string> error;
    friend bool operator==(const DisplayLayoutResult&, const DisplayLayoutResult&) = default;
};
struct InputAck {
    double sent_at = 0;
    double queue_ms = 0;
    double inject_ms = 0;
    friend bool operator==(const InputAck&, const InputAck&) = default;
};
struct HostVideo {
    double frame_age_ms = 0;
    std::optional<double> capture_queue_ms;
    std::optional<double> encode_ms;
    std::optional<double> send_queue_ms;
    std::optional<std::string> encoder;
    std::optional<std::string> transport;
    std::optional<std::uint8_t> fec_percent;
    std::optional<std::uint32_t> transport_kbps;
    std::optional<double> send_backlog_kb;
    friend bool operator==(const HostVideo&, const HostVideo&) = default;
};
struct VideoTransport {
    std::string transport;
    friend bool operator==(const VideoTransport&, const VideoTransport&) = default;
};
struct VideoKeyframe {
    friend bool operator==(const VideoKeyframe&, const VideoKeyframe&) = default;
};
struct VideoCodec {
    std::string codec;
    friend bool operator==(const VideoCodec&, const VideoCodec&) = default;
};
struct VideoFeedback {
    double shard_loss = 0;
    std::uint32_t frames_lost = 0;
    friend bool operator==(const VideoFeedback&, const VideoFeedback&) = default;
};
struct HostMute {
    bool on = false;
    friend bool operator==(const HostMute&, const HostMute&) = default;
};
struct ViewerAway {
    bool away = false;
    friend bool operator==(const ViewerAway&, const ViewerAway&) = default;
};
struct HostLocked {
    bool on = false;
    friend bool operator==(const HostLocked&, const HostLocked&) = default;
};
struct ViewerStats {
    double seconds = 0;
    double fps = 0;
    std::uint64_t frames_dropped = 0;
    std::uint64_t freezes = 0;
    std::uint64_t freeze_ms = 0;
    double loss_pct = 0;
    std::optional<double> jitter_buffer_ms;
    std::optional<double> rtt_ms;
    std::optional<double> audio_concealed_pct;
    std::string decoder;
    friend bool operator==(const ViewerStats&, const ViewerStats&) = default;
};
struct Pointer {
    double x = 0;
    double y = 0;
    friend bool operator==(const Pointer&, const Pointer&) = default;
};
struct PointerFollow {
    bool on = false;
    friend bool operator==(const PointerFollow&, const PointerFollow&) = default;
};
struct Gamepad {
    std::optional<std::uint8_t> slot;
    std::string state;
    std::optional<std::uint8_t> player;
    std::optional<std::string> reason;
    friend bool operator==(const Gamepad&, const Gamepad&) = default;
};
struct Cursor {
    bool visible = false;
    std::optional<std::string> png;
    double hot_x = 0;
    double hot_y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const Cursor&, const Cursor&) = default;
};
struct Quality {
    std::optional<std::uint32_t> max_height;
    std::uint32_t max_fps = 0;
    std::uint32_t max_bitrate_kbps = 0;
    std::optional<std::string> reason;
    friend bool operator==(const Quality&, const Quality&) = default;
};
struct Monitor {
    std::uint32_t index = 0;
    bool all = false;
    friend bool operator==(const Monitor&, const Monitor&) = default;
};
struct Monitors {
    std::vector<MonitorInfo> list;
    friend bool operator==(const Monitors&, const Monitors&) = default;
};
struct Clipboard {
    std::string text;
    friend bool operator==(const Clipboard&, const Clipboard&) = default;
};
struct Screen {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Screen&, const Screen&) = default;
};
struct Ping {
    double sent_at = 0;
    friend bool operator==(const Ping&, const Ping&) = default;
};
struct Pong {
    double sent_at = 0;
    friend bool operator==(const Pong&, const Pong&) = default;
};

// The texts of the gamepad answer's `state`.
inline constexpr std::string_view kGamepadReady = "ready";
inline constexpr std::string_view kGamepadFailed = "failed";
inline constexpr std::string_view kGamepadUnavailable = "unavailable";

}  // namespace quillmarsh::records::control

namespace quillmarsh::records {

using ControlMessage =
    std::variant<control::CaptureStatus, control::StreamConfig, control::DisplayLayout, control::DisplayLayoutResult,
                 control::InputAck, control::HostVideo, control::VideoTransport, control::VideoKeyframe, control::VideoCodec,
                 control::VideoFeedback, control::HostMute, control::ViewerAway, control::HostLocked, control::ViewerStats,
                 control::Pointer, control::PointerFollow, control::Gamepad, control::Cursor, control::Quality,
                 control::Monitor, control::Monitors, control::Clipboard, control::Screen, control::Ping, control::Pong>;

// Appends the compact text of `message`; cannot fail.
void serialize_control_message(std::string& out, const ControlMessage& message);
std::string serialize_control_message(const ControlMessage& message);
// One message of the `control` (or `input`) channel; only whitespace may follow the value.
Result<ControlMessage> deserialize_control_message(std::string_view text, const json::ReadOptions& options = json::kHost);

}  // namespace quillmarsh::records

namespace quillmarsh::json {

template <>
struct Names<records::control::LayoutMode> {
    using M = records::control::LayoutMode;
    static constexpr std::array<std::pair<M, std::string_view>, 2> names{{{M::Match, "match"}, {M::Restore, "restore"}}};
};

template <>
struct Record<records::control::CaptureStatus> {
    using C = records::control::CaptureStatus;
    static constexpr std::string_view name = "CaptureStatus";
    static constexpr auto members = std::tuple{
        member("ready", &C::ready),
    };
};
template <>
struct Record<records::control::StreamConfig> {
    using C = records::control::StreamConfig;
    static constexpr std::string_view name = "StreamConfig";
    static constexpr auto members = std::tuple{
        member("maxBitrateKbps", &C::max_bitrate_kbps),
        member("adaptiveBitrate", &C::adaptive_bitrate),
        member("localCursor", &C::local_cursor),
        member("inputTelemetry", &C::input_telemetry),
        member("motionTransport", &C::motion_transport, kDefaulted),
        member("adaptiveResolution", &C::adaptive_resolution, kDefaulted),
        member("displayResize", &C::display_resize, kDefaulted),
        member("videoTransport", &C::video_transport, kDefaulted),
        member("allDisplays", &C::all_displays, kDefaulted),
        member("controllers", &C::controllers, kLeftOut),
        member("hostMute", &C::host_mute, kLeftOut),
        member("edition", &C::edition, kLeftOut),
    };
};
template <>
struct Record<records::control::DisplayLayout> {
    using C = records::control::DisplayLayout;
    static constexpr std::string_view name = "DisplayLayout";
    static constexpr auto members = std::tuple{
        member("requestId", &C::request_id),
        member("mode", &C::mode),
        member("width", &C::width, kDefaulted),
        member("height", &C::height, kDefaulted),
    };
};
template <>
struct Record<records::control::DisplayLayoutResult> {
    using C = records::control::DisplayLayoutResult;
    static constexpr std::string_view name = "DisplayLayoutResult";
    static constexpr auto members = std::tuple{
        member("requestId", &C::request_id),
        member("width", &C::width, kElementNeeded),
        member("height", &C::height, kElementNeeded),
        member("error", &C::error, kElementNeeded),
    };
};
template <>
struct Record<records::control::InputAck> {
    using C = records::control::InputAck;
    static constexpr std::string_view name = "InputAck";
    static constexpr auto members = std::tuple{
        member("sentAt", &C::sent_at),
        member("queueMs", &C::queue_ms),
        member("injectMs", &C::inject_ms),
    };
};
template <>
struct Record<records::control::HostVideo> {
    using C = records::control::HostVideo;
    static constexpr std::string_view name = "HostVideo";
    static constexpr auto members = std::tuple{
        member("frameAgeMs", &C::frame_age_ms),
        member("captureQueueMs", &C::capture_queue_ms),
        member("encodeMs", &C::encode_ms),
        member("sendQueueMs", &C::send_queue_ms),
        member("encoder", &C::encoder),
        member("transport", &C::transport, kLeftOut),
        member("fecPercent", &C::fec_percent, kLeftOut),
        member("transportKbps", &C::transport_kbps, kLeftOut),
        member("sendBacklogKb", &C::send_backlog_kb, kLeftOut),
    };
};
template <>
struct Record<records::control::VideoTransport> {
    using C = records::control::VideoTransport;
    static constexpr std::string_view name = "VideoTransport";
    static constexpr auto members = std::tuple{
        member("transport", &C::transport),
    };
};
template <>
struct Record<records::control::VideoKeyframe> {
    using C = records::control::VideoKeyframe;
    static constexpr std::string_view name = "VideoKeyframe";
    static constexpr auto members = std::tuple{};
};
template <>
struct Record<records::control::VideoCodec> {
    using C = records::control::VideoCodec;
    static constexpr std::string_view name = "VideoCodec";
    static constexpr auto members = std::tuple{
        member("codec", &C::codec),
    };
};
template <>
struct Record<records::control::VideoFeedback> {
    using C = records::control::VideoFeedback;
    static constexpr std::string_view name = "VideoFeedback";
    static constexpr auto members = std::tuple{
        member("shardLoss", &C::shard_loss),
        member("framesLost", &C::frames_lost, kDefaulted),
    };
};
template <>
struct Record<records::control::HostMute> {
    using C = records::control::HostMute;
    static constexpr std::string_view name = "HostMute";
    static constexpr auto members = std::tuple{
        member("on", &C::on),
    };
};
template <>
struct Record<records::control::ViewerAway> {
    using C = records::control::ViewerAway;
    static constexpr std::string_view name = "ViewerAway";
    static constexpr auto members = std::tuple{
        member("away", &C::away),
    };
};
template <>
struct Record<records::control::HostLocked> {
    using C = records::control::HostLocked;
    static constexpr std::string_view name = "HostLocked";
    static constexpr auto members = std::tuple{
        member("on", &C::on),
    };
};
template <>
struct Record<records::control::ViewerStats> {
    using C = records::control::ViewerStats;
    static constexpr std::string_view name = "ViewerStats";
    static constexpr auto members = std::tuple{
        member("seconds", &C::seconds, kDefaulted),
        member("fps", &C::fps, kDefaulted),
        member("framesDropped", &C::frames_dropped, kDefaulted),
        member("freezes", &C::freezes, kDefaulted),
        member("freezeMs", &C::freeze_ms, kDefaulted),
        member("lossPct", &C::loss_pct, kDefaulted),
        member("jitterBufferMs", &C::jitter_buffer_ms),
        member("rttMs", &C::rtt_ms),
        member("audioConcealedPct", &C::audio_concealed_pct),
        member("decoder", &C::decoder, kDefaulted),
    };
};
template <>
struct Record<records::control::Pointer> {
    using C = records::control::Pointer;
    static constexpr std::string_view name = "Pointer";
    static constexpr auto members = std::tuple{
        member("x", &C::x),
        member("y", &C::y),
    };
};
template <>
struct Record<records::control::PointerFollow> {
    using C = records::control::PointerFollow;
    static constexpr std::string_view name = "PointerFollow";
    static constexpr auto members = std::tuple{
        member("on", &C::on),
    };
};
template <>
struct Record<records::control::Gamepad> {
    using C = records::control::Gamepad;
    static constexpr std::string_view name = "Gamepad";
    static constexpr auto members = std::tuple{
        member("slot", &C::slot, kLeftOut),
        member("state", &C::state),
        member("player", &C::player, kLeftOut),
        member("reason", &C::reason, kLeftOut),
    };
};
template <>
struct Record<records::control::Cursor> {
    using C = records::control::Cursor;
    static constexpr std::string_view name = "Cursor";
    static constexpr auto members = std::tuple{
        member("visible", &C::visible),
        member("png", &C::png, kLeftOut),
        member("hotX", &C::hot_x, kDefaulted),
        member("hotY", &C::hot_y, kDefaulted),
        member("width", &C::width, kDefaulted),
        member("height", &C::height, kDefaulted),
    };
};
template <>
struct Record<records::control::Quality> {
    using C = records::control::Quality;
    static constexpr std::string_view name = "Quality";
    static constexpr auto members = std::tuple{
        member("maxHeight", &C::max_height),
        member("maxFps", &C::max_fps),
        member("maxBitrateKbps", &C::max_bitrate_kbps),
        member("reason", &C::reason, kLeftOut),
    };
};
template <>
struct Record<records::control::Monitor> {
    using C = records::control::Monitor;
    static constexpr std::string_view name = "Monitor";
    static constexpr auto members = std::tuple{
        member("index", &C::index),
        member("all", &C::all, kDefaulted | kOnlyWhenTrue),
    };
};
template <>
struct Record<records::control::Monitors> {
    using C = records::control::Monitors;
    static constexpr std::string_view name = "Monitors";
    static constexpr auto members = std::tuple{
        member("list", &C::list),
    };
};
template <>
struct Record<records::control::Clipboard> {
    using C = records::control::Clipboard;
    static constexpr std::string_view name = "Clipboard";
    static constexpr auto members = std::tuple{
        member("text", &C::text),
    };
};
template <>
struct Record<records::control::Screen> {
    using C = records::control::Screen;
    static constexpr std::string_view name = "Screen";
    static constexpr auto members = std::tuple{
        member("width", &C::width),
        member("height", &C::height),
    };
};
template <>
struct Record<records::control::Ping> {
    using C = records::control::Ping;
    static constexpr std::string_view name = "Ping";
    static constexpr auto members = std::tuple{
        member("sentAt", &C::sent_at),
    };
};
template <>
struct Record<records::control::Pong> {
    using C = records::control::Pong;
    static constexpr std::string_view name = "Pong";
    static constexpr auto members = std::tuple{
        member("sentAt", &C::sent_at),
    };
};
template <>
struct Enum<records::ControlMessage> {
    static constexpr std::string_view name = "ControlMessage";
    static constexpr std::string_view tag = "type";
    static constexpr std::array<std::string_view, 25> tags{
        "capture-status",
        "stream-config",
        "display-layout",
        "display-layout-result",
        "input-ack",
        "host-video",
        "video-transport",
        "video-keyframe",
        "video-codec",
        "video-feedback",
        "host-mute",
        "viewer-away",
        "host-locked",
        "viewer-stats",
        "pointer",
        "pointer-follow",
        "gamepad",
        "cursor",
        "quality",
        "monitor",
        "monitors",
        "clipboard",
        "screen",
        "ping",
        "pong"};
};

}  // namespace quillmarsh::json
