#pragma once

// What a running session shares with the window and the shell: the user's stream settings, the
// host's reports and what is asked of the host now, and the four ways the window changes them.

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "ports/session.hpp"
#include "quillmarsh/records/control.hpp"
#include "quillmarsh/runtime/queue.hpp"
#include "session/display_choice.hpp"
#include "settings/stream_request.hpp"

namespace quillmarsh::viewer::session {

inline constexpr std::uint32_t kUnknown = std::numeric_limits<std::uint32_t>::max();
inline constexpr std::uint32_t kMinKbps = 500;

// The user's stream settings as one value: the settings' own record.
using StreamRequest = settings::StreamRequest;

// The stream height the request asks for, against the session's two reference heights.
std::uint32_t request_height(const StreamRequest& request, std::uint32_t standard_height, std::uint32_t native_height);
// The frame rate the request asks for: at most the limit, at least 1.
std::uint32_t request_fps(const StreamRequest& request, std::uint32_t fps_limit);

struct DisplayState {
    std::vector<MonitorInfo> monitors;
    bool all_displays_offered = false;
    DisplayChoice selected;
};

// One lock for the display state and one for the stored request, never held together nor while
// a message is queued; every other member is one atomic cell.
struct SessionShared {
    std::mutex display_mutex;
    DisplayState display;
    std::mutex request_mutex;
    StreamRequest request;

    std::atomic<std::uint32_t> display_height_limit{0};  // 0: none
    std::atomic<std::uint32_t> host_max_kbps{100000};
    std::atomic<std::uint32_t> host_encode_ms_x10{kUnknown};
    std::atomic<std::uint32_t> host_path_kbps{kUnknown};
    std::atomic<std::uint32_t> fps{1};
    std::atomic<std::uint32_t> bitrate_cap{kUnknown};
    std::atomic<std::uint32_t> height_cap{0};
    std::atomic<bool> adaptive_resolution{false};
    std::atomic<bool> host_mute_wanted{false};
    std::atomic<bool> host_mute_supported{false};
    std::atomic<bool> input_telemetry{false};
    std::atomic<bool> force_h264{false};
};

// What the window changes a running session through; copies share every cell.
struct LiveSession {
    std::uint32_t standard_height = 0;
    std::uint32_t native_height = 0;
    std::uint32_t fps_limit = 1;
    bool hevc_offered = false;
    runtime::Sender<records::ControlMessage> control_out;
    std::shared_ptr<std::atomic<bool>> keyframe_wanted = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> hevc_failed = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<std::uint32_t>> requested_height = std::make_shared<std::atomic<std::uint32_t>>(0);
    std::shared_ptr<std::atomic<std::uint32_t>> requested_kbps = std::make_shared<std::atomic<std::uint32_t>>(kMinKbps);
    // The selected path goes through a relay; the session loop keeps it current.
    std::shared_ptr<std::atomic<bool>> path_relayed = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<SessionShared> shared = std::make_shared<SessionShared>();
    std::shared_ptr<ports::SessionSink> sink;
};

// Queues a message for the host; false when the control channel has ended.
bool queue_control(const LiveSession& session, records::ControlMessage message);

void apply_stream_request(const LiveSession& session, const StreamRequest& request);
void set_codec_preference(const LiveSession& session, bool force_h264);
void request_h264_fallback(const LiveSession& session);
// True when the choice was sent to the host.
bool select_display(const LiveSession& session, bool all, std::uint32_t index);

}  // namespace quillmarsh::viewer::session
