#pragma once

// What the program body and the headless receiver use of the session.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ports/grant.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/json/value.hpp"
#include "quillmarsh/records/capabilities.hpp"
#include "quillmarsh/records/control.hpp"
#include "quillmarsh/records/remote_file.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::viewer::exchange {
struct ExchangeState;
}

namespace quillmarsh::viewer::ports {

using records::ViewerDisplay;

// The live stream request the window keeps for its session.
struct QualityRequest {
    enum class ResolutionKind : std::uint8_t { Auto = 0, Native = 1, Height = 2 };
    std::optional<std::uint32_t> max_kbps;
    ResolutionKind resolution = ResolutionKind::Auto;
    std::uint32_t height = 0;  // with ResolutionKind::Height
    std::uint32_t fps = 0;
    bool prefer_frame_rate = false;
    bool mute_host = true;
};

// The session start options the command line sets, and the window's for its attempts; the session owns the rest.
struct ConnectOptions {
    std::optional<ViewerDisplay> viewer_display;
    std::optional<std::string> bind;
    std::uint32_t max_fps = 120;
    std::uint32_t max_height = 2160;
    std::uint32_t stream_height = 2160;
    std::uint32_t bitrate_kbps = 100000;
    bool hevc = false;
    // The window's own: its saved stream settings, codec choice and size, for the first offer.
    std::optional<QualityRequest> quality;
    bool force_h264 = false;
    std::optional<records::ViewerWindow> window;
};

// Whether a session started with `a` must be told `b`: the height counts only for a fixed height.
bool quality_differs(const QualityRequest& a, const QualityRequest& b);

struct VideoStats {
    std::uint32_t fps = 0;
    std::uint32_t kbps = 0;
    std::uint64_t losses = 0;
    std::uint64_t frames_dropped = 0;
    std::optional<double> rtt_ms;
    std::optional<double> jitter_ms;
    std::optional<double> buffer_ms;
    std::optional<double> host_frame_age_ms;
    std::uint64_t fec_recovered = 0;
    std::optional<double> loss;
    std::uint32_t target_kbps = 0;
    std::string codec;
};

// One side of the selected candidate pair.
struct Candidate {
    std::string kind;  // "host", "srflx", "prflx", "relay", or the stack's text for another type
    std::string address;
    std::optional<std::uint16_t> port;
    std::string protocol;  // lower case; a relay tunnel's own transport ("tcp", "tls") when reached through one
    friend bool operator==(const Candidate&, const Candidate&) = default;
};

struct PathInfo {
    bool relayed = false;
    Candidate local;
    Candidate remote;
    friend bool operator==(const PathInfo&, const PathInfo&) = default;
};

// One transfer of the exchange as the window and the page show it.
struct TransferProgress {
    std::string name;
    std::optional<std::string> error;
    std::chrono::steady_clock::time_point started{};  // not shown
    std::string direction;                            // "send" or "receive"
    std::string state;                                // "active", "done", "error" or "cancelled"
    std::uint64_t size = 0;
    std::uint64_t bytes = 0;
    double speed = 0;  // bytes per second
    std::uint32_t id = 0;
};

// The exchange's state as the window shows it.
struct TransferSnapshot {
    bool available = false;
    bool sync_supported = false;
    std::vector<TransferProgress> transfers;
    std::uint64_t revision = 0;
    std::vector<records::RemoteFile> files;
};

namespace event {
struct Connecting {};
struct Answered {};
struct Connected {};
struct Path {
    PathInfo path;
};
struct Reconnecting {};
struct Ended {
    std::string reason;
};
struct Stats {
    VideoStats stats;
};
struct Transfer {
    TransferSnapshot snapshot;
};
struct InputTiming {
    struct Times {
        double round_trip_ms = 0, queue_ms = 0, inject_ms = 0;
    };
    std::optional<Times> times;
};
struct CodecFallback {};
}  // namespace event

// The session's reports to its consumer, in declaration order.
using SessionEvent = std::variant<event::Connecting, event::Answered, event::Connected, event::Path, event::Reconnecting,
                                  event::Ended, event::Stats, event::Transfer, event::InputTiming, event::CodecFallback>;

// The variant name and its members, as the headless receiver prints events.
std::string debug_text(const SessionEvent& event);

struct AccessUnit {
    std::vector<std::vector<std::uint8_t>> nal_units;  // without start codes
    bool keyframe = false;
    std::uint32_t rtp_timestamp = 0;  // 90 kHz
    std::uint8_t codec = 0;           // 0 H.264, 1 H.265
    std::chrono::steady_clock::time_point received_at{};
};

// The window's five operations that the session's tasks call, possibly at the same time; none blocks.
class SessionSink {
public:
    virtual ~SessionSink() = default;
    virtual void deliver_access_unit(AccessUnit unit) = 0;
    virtual void deliver_audio_packet(std::vector<std::uint8_t> payload, std::uint16_t lost) = 0;
    virtual void deliver_session_event(SessionEvent event) = 0;
    virtual void deliver_control_message(records::ControlMessage message) = 0;
    virtual void report_unreachable(std::string text) = 0;
};

// One message for the session's input task, by its wire type ("kd", "ku", "gp", ...); the input encoder
// writes it.
struct InputMessage {
    std::string type;
    json::Value value;
};

// A running session; dropping it releases it. The window reaches it from several threads at once; no
// call waits for the session. A session without a video path or input task ignores those calls.
class Session {
public:
    virtual ~Session() = default;
    // Fails every pending transfer reply with "Session ended"; later calls do nothing.
    virtual void close_exchange() = 0;
    // Makes the session end and report Ended.
    virtual void stop() = 0;
    // Queued for the input task; dropped once it has ended.
    virtual void send_input(InputMessage) {}
    // Makes the session ask the host for a key frame.
    virtual void request_key_frame() {}
    // Clamps the request and tells the host.
    virtual void apply_quality(const QualityRequest&) {}
    virtual void set_codec_preference(bool /*force_h264*/) {}
    // Stores the wish and, when the host mutes on request, tells it.
    virtual void set_host_mute(bool /*on*/) {}
    // H.265 does not decode here: ask the host for H.264 (logged once per session).
    virtual void request_h264_fallback() {}
    // Streams one host display, or all of them; true when the choice went to the host.
    virtual bool select_display(bool /*all*/, std::uint32_t /*index*/) { return false; }
    // A message for the host (display-layout, viewer-stats); dropped once the control channel has ended.
    virtual void send_control(records::ControlMessage) {}
    // The selected path goes through a relay.
    virtual bool relayed() const { return false; }
    // The session's clipboard and file exchange; none for a session without one.
    virtual std::shared_ptr<exchange::ExchangeState> exchange_state() const { return nullptr; }
};

// Starts a session; the grant and options are copied before the call returns.
using ConnectSession = std::function<runtime::awaitable<Result<std::unique_ptr<Session>>>(
    const SessionGrant&, const ConnectOptions&, std::shared_ptr<SessionSink>)>;

}  // namespace quillmarsh::viewer::ports
