#include "bridge/to_ui.hpp"

#include <array>

#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/json/write.hpp"

namespace quillmarsh::viewer::bridge {
namespace {

using json::Writer;

constexpr std::array<std::string_view, 7> kStates{"idle", "signaling", "connecting", "connected", "reconnecting", "failed", "closed"};
constexpr std::array<std::string_view, 6> kReasons{"host-unreachable", "nat-blocked", "host-busy",
                                                   "signaling-error", "connection-lost", "unknown"};
constexpr std::array<std::string_view, 13> kCommands{"settings", "toolbar", "fullscreen", "releaseMouse", "mouseMode",
                                                     "stats", "mute", "escape", "releaseKeys", "display", "disconnect",
                                                     "reveal", "stream-pointerdown"};

void boolean(Writer& w, std::string_view name, bool value) {
    w.name(name);
    w.boolean(value);
}
void string(Writer& w, std::string_view name, std::string_view value) {
    w.name(name);
    w.string(value);
}
void optional_string(Writer& w, std::string_view name, const std::optional<std::string>& value) {
    w.name(name);
    if (value) w.string(*value);
    else w.null();
}
void unsigned_int(Writer& w, std::string_view name, std::uint64_t value) {
    w.name(name);
    w.integer(value);
}
template <class T>
void optional_unsigned(Writer& w, std::string_view name, const std::optional<T>& value) {
    w.name(name);
    if (value) w.integer(std::uint64_t{*value});
    else w.null();
}
void number(Writer& w, std::string_view name, double value) {
    w.name(name);
    w.floating(value);  // null when not finite
}
void optional_number(Writer& w, std::string_view name, const std::optional<double>& value) {
    w.name(name);
    if (value) w.floating(*value);
    else w.null();
}
void optional_bool(Writer& w, std::string_view name, const std::optional<bool>& value) {
    w.name(name);
    if (value) w.boolean(*value);
    else w.null();
}
void settings_object(Writer& w, std::string_view name, const json::Value& settings) {
    w.name(name);
    if (settings.as_object()) w.value(settings);
    else w.value(json::Value(json::Object{}));
}

void serialize_connection_state(Writer& w, std::string_view name, ConnectionState state) {
    string(w, name, connection_state_text(state));
}
void serialize_failure_reason(Writer& w, std::string_view name, const std::optional<FailureReason>& reason) {
    w.name(name);
    if (reason) w.string(failure_reason_text(*reason));
    else w.null();
}

void serialize_ui_capabilities(Writer& w, const UiCapabilities& c) {
    w.name("capabilities");
    w.begin_object();
    boolean(w, "displays", c.displays);
    boolean(w, "quality", c.quality);
    boolean(w, "audio", c.audio);
    boolean(w, "clipboard", c.clipboard);
    boolean(w, "files", c.files);
    boolean(w, "systemKeys", c.system_keys);
    boolean(w, "remoteCursor", c.remote_cursor);
    boolean(w, "swapCtrlCmd", c.swap_ctrl_cmd);
    boolean(w, "relativeMouse", c.relative_mouse);
    boolean(w, "matchWindow", c.match_window);
    boolean(w, "videoCodec", c.video_codec);
    boolean(w, "dropFiles", c.drop_files);
    boolean(w, "view", c.view);
    boolean(w, "appUpdate", c.app_update);
    boolean(w, "isTouch", c.is_touch);
    w.end_object();
}

void serialize_ui_limits(Writer& w, const UiLimits& l) {
    w.name("limits");
    w.begin_object();
    unsigned_int(w, "maxFps", l.max_fps);
    unsigned_int(w, "maxHeight", l.max_height);
    w.end_object();
}

void serialize_runtime_status(Writer& w, const UiRuntimeStatus& s) {
    w.name("status");
    w.begin_object();
    boolean(w, "captureReady", s.capture_ready);
    string(w, "keyboard", s.keyboard);
    optional_string(w, "keyboardReason", s.keyboard_reason);
    boolean(w, "fullscreenAvailable", s.fullscreen_available);
    optional_string(w, "fullscreenError", s.fullscreen_error);
    optional_string(w, "audioError", s.audio_error);
    w.end_object();
}

void serialize_view_state(Writer& w, const ViewState& v) {
    w.name("view");
    w.begin_object();
    number(w, "zoom", v.zoom);
    number(w, "x", v.x);
    number(w, "y", v.y);
    boolean(w, "panView", v.pan_view);
    number(w, "width", v.width);
    number(w, "height", v.height);
    w.end_object();
}

void serialize_stream_info(Writer& w, const StreamInfo& s) {
    w.name("stream");
    w.begin_object();
    boolean(w, "localCursor", s.local_cursor);
    boolean(w, "adaptiveResolution", s.adaptive_resolution);
    boolean(w, "allDisplays", s.all_displays);
    optional_unsigned(w, "maxBitrateKbps", s.max_bitrate_kbps);
    boolean(w, "matchScreenApplied", s.match_screen_applied);
    boolean(w, "displayResize", s.display_resize);
    string(w, "layoutStatus", s.layout_status);
    optional_bool(w, "controllers", s.controllers);
    optional_bool(w, "hostMute", s.host_mute);
    optional_string(w, "edition", s.edition);
    boolean(w, "hostLocked", s.host_locked);
    w.end_object();
}

void serialize_candidate_info(Writer& w, std::string_view name, const std::optional<CandidateInfo>& c) {
    w.name(name);
    if (!c) {
        w.null();
        return;
    }
    w.begin_object();
    string(w, "type", c->type);
    string(w, "address", c->address);
    optional_unsigned(w, "port", c->port);
    string(w, "protocol", c->protocol);
    w.end_object();
}

void serialize_ui_stats(Writer& w, const UiStats& s) {
    w.name("stats");
    w.begin_object();
    unsigned_int(w, "fps", s.fps);
    unsigned_int(w, "bitrateKbps", s.bitrate_kbps);
    optional_number(w, "rttMs", s.rtt_ms);
    optional_number(w, "jitterMs", s.jitter_ms);
    optional_number(w, "jitterBufferMs", s.jitter_buffer_ms);
    optional_number(w, "decodeMs", s.decode_ms);
    optional_number(w, "inputRttMs", s.input_rtt_ms);
    optional_number(w, "inputQueueMs", s.input_queue_ms);
    optional_number(w, "inputInjectMs", s.input_inject_ms);
    boolean(w, "inputTimedOut", s.input_timed_out);
    w.name("unmeasured");
    w.begin_array();
    for (const std::string& name : s.unmeasured) w.string(name);
    w.end_array();
    unsigned_int(w, "width", s.width);
    unsigned_int(w, "height", s.height);
    string(w, "codec", s.codec);
    string(w, "decoder", s.decoder);
    string(w, "path", s.path);
    unsigned_int(w, "packetsLost", s.packets_lost);
    optional_number(w, "packetLossPct", s.packet_loss_pct);
    optional_unsigned(w, "targetBitrateKbps", s.target_bitrate_kbps);
    optional_number(w, "hostFrameMs", s.host_frame_ms);
    optional_number(w, "hostCaptureQueueMs", s.host_capture_queue_ms);
    optional_number(w, "hostEncodeMs", s.host_encode_ms);
    optional_number(w, "hostSendQueueMs", s.host_send_queue_ms);
    string(w, "encoder", s.encoder);
    optional_unsigned(w, "fecPercent", s.fec_percent);
    optional_unsigned(w, "framesRepaired", s.frames_repaired);
    optional_number(w, "audioBufferMs", s.audio_buffer_ms);
    serialize_candidate_info(w, "localCandidate", s.local_candidate);
    serialize_candidate_info(w, "remoteCandidate", s.remote_candidate);
    w.end_object();
}

void serialize_transfer_state(Writer& w, const TransferState& t) {
    w.name("transfer");
    w.begin_object();
    boolean(w, "available", t.available);
    boolean(w, "syncSupported", t.sync_supported);
    boolean(w, "busy", t.busy);
    boolean(w, "fileActive", t.file_active);
    string(w, "status", t.status);
    unsigned_int(w, "report", t.report);
    unsigned_int(w, "clipboardRevision", t.clipboard_revision);
    optional_string(w, "text", t.text);
    optional_string(w, "image", t.image);
    w.name("transfers");
    w.begin_array();
    for (const TransferProgress& p : t.transfers) {
        w.begin_object();
        unsigned_int(w, "id", p.id);
        string(w, "name", p.name);
        unsigned_int(w, "size", p.size);
        unsigned_int(w, "bytes", p.bytes);
        number(w, "speed", p.speed);
        string(w, "direction", p.direction);
        string(w, "state", p.state);
        optional_string(w, "error", p.error);
        w.end_object();
    }
    w.end_array();
    w.name("remoteFiles");
    w.begin_array();
    for (const RemoteFile& f : t.remote_files) {
        w.begin_object();
        string(w, "name", f.name);
        unsigned_int(w, "size", f.size);
        boolean(w, "dir", f.dir);
        w.end_object();
    }
    w.end_array();
    boolean(w, "reveal", t.reveal);
    w.end_object();
}

void serialize_home(Writer& w, const home::HomeView& view) {
    w.name("home");
    // The home part owns its record's writer; its text is always valid JSON.
    auto parsed = json::parse(home::write_home_view(view));
    if (parsed) w.value(*parsed);
    else w.null();
}

struct Body {
    Writer& w;

    void operator()(const Init& m) {
        unsigned_int(w, "v", kBridgeVersion);
        string(w, "platform", m.platform);
        serialize_app_edition(w, "appEdition", m.app_edition);
        string(w, "version", m.version);
        string(w, "deviceName", m.device_name);
        optional_string(w, "hostPlatform", m.host_platform);
        serialize_ui_capabilities(w, m.capabilities);
        serialize_ui_limits(w, m.limits);
        settings_object(w, "settings", m.settings);
        serialize_connection_state(w, "state", m.state);
        serialize_failure_reason(w, "reason", m.reason);
        optional_string(w, "detail", m.detail);
        boolean(w, "fullscreen", m.fullscreen);
        serialize_screen_field(w, "screen", m.screen);
        string(w, "renderer", m.renderer);
        boolean(w, "relay", m.relay);
        if (m.home) serialize_home(w, *m.home);
    }
    void operator()(const to_ui::Runtime& m) { serialize_runtime_status(w, m.status); }
    void operator()(const to_ui::Feedback& m) {
        string(w, "event", m.event);
        boolean(w, "active", m.active);
    }
    void operator()(const to_ui::Touch& m) {
        string(w, "kind", m.kind);
        unsigned_int(w, "id", m.id);
        number(w, "x", m.x);
        number(w, "y", m.y);
        boolean(w, "primary", m.primary);
    }
    void operator()(const to_ui::View& m) { serialize_view_state(w, m.view); }
    void operator()(const to_ui::State& m) {
        serialize_connection_state(w, "state", m.state);
        serialize_failure_reason(w, "reason", m.reason);
        optional_string(w, "detail", m.detail);
    }
    void operator()(const to_ui::Stats& m) {
        serialize_ui_stats(w, m.stats);
        optional_unsigned(w, "presentedFps", m.presented_fps);
        optional_number(w, "pacingMs", m.pacing_ms);
    }
    void operator()(const to_ui::Displays& m) { serialize_monitor_list_field(w, "list", m.list); }
    void operator()(const to_ui::Stream& m) { serialize_stream_info(w, m.stream); }
    void operator()(const to_ui::Settings& m) { settings_object(w, "settings", m.settings); }
    void operator()(const to_ui::Window& m) {
        boolean(w, "fullscreen", m.fullscreen);
        serialize_screen_field(w, "screen", m.screen);
    }
    void operator()(const to_ui::Audio& m) { boolean(w, "available", m.available); }
    void operator()(const to_ui::Command& m) { string(w, "action", ui_command_text(m.action)); }
    void operator()(const to_ui::Log& m) {
        string(w, "level", m.level);
        string(w, "message", m.message);
        if (m.notice) boolean(w, "notice", true);
    }
    void operator()(const to_ui::Transfer& m) { serialize_transfer_state(w, m.transfer); }
    void operator()(const to_ui::Gamepad& m) {
        if (m.slot) unsigned_int(w, "slot", *m.slot);
        string(w, "state", m.state);
        if (m.player) unsigned_int(w, "player", *m.player);
        if (m.reason) string(w, "reason", *m.reason);
    }
    void operator()(const to_ui::Gamepads& m) { unsigned_int(w, "count", m.count); }
    void operator()(const to_ui::Codec& m) { boolean(w, "h265Stalled", m.h265_stalled); }
    void operator()(const to_ui::Home& m) { serialize_home(w, m.home); }
};

constexpr std::array<std::string_view, std::variant_size_v<ToUi>> kTags{
    "init", "runtime", "feedback", "touch", "view", "state", "stats", "displays", "stream", "settings",
    "window", "audio", "command", "log", "transfer", "gamepad", "gamepads", "codec", "home"};

}  // namespace

std::string_view connection_state_text(ConnectionState state) { return kStates[static_cast<std::size_t>(state)]; }
std::string_view failure_reason_text(FailureReason reason) { return kReasons[static_cast<std::size_t>(reason)]; }
std::string_view ui_command_text(UiCommand command) { return kCommands[static_cast<std::size_t>(command)]; }

std::string serialize_to_ui(const ToUi& message) {
    std::string out;
    out.reserve(128);
    Writer w(out);
    w.begin_object();
    string(w, "type", kTags[message.index()]);
    std::visit(Body{w}, message);
    w.end_object();
    return out;
}

}  // namespace quillmarsh::viewer::bridge
