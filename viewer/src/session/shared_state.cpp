#include "session/shared_state.hpp"

#include <algorithm>

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::viewer::session {
namespace {

constexpr log::Target kLog{"quillmarsh_client::session"};
namespace control = records::control;

}  // namespace

std::uint32_t request_height(const StreamRequest& request, std::uint32_t standard_height, std::uint32_t native_height) {
    const std::uint32_t larger = std::max(standard_height, native_height);
    switch (request.resolution) {
        case StreamRequest::Resolution::Standard:
            return standard_height;
        case StreamRequest::Resolution::Native:
            return larger;
        case StreamRequest::Resolution::Fixed:
            return std::min(request.fixed_height, larger);
    }
    return standard_height;
}

std::uint32_t request_fps(const StreamRequest& request, std::uint32_t fps_limit) {
    return std::max<std::uint32_t>(std::min(request.fps, fps_limit), 1);
}

bool queue_control(const LiveSession& session, records::ControlMessage message) {
    return session.control_out.try_send(std::move(message)) == runtime::TrySend::Sent;
}

void apply_stream_request(const LiveSession& session, const StreamRequest& request) {
    SessionShared& shared = *session.shared;
    {
        std::lock_guard lock(shared.request_mutex);
        shared.request = request;
    }
    const std::uint32_t height = request_height(request, session.standard_height, session.native_height);
    const std::uint32_t fps = request_fps(request, session.fps_limit);
    shared.adaptive_resolution = request.adaptive && request.resolution != StreamRequest::Resolution::Fixed;
    shared.fps = fps;
    shared.bitrate_cap = request.bitrate_kbps.value_or(kUnknown);
    shared.height_cap = height;
    session.requested_height->store(height);
    const std::uint32_t kbps = std::max(kMinKbps, std::min(shared.bitrate_cap.load(), session.requested_kbps->load()));
    session.requested_kbps->store(kbps);
    queue_control(session, control::Quality{.max_height = height, .max_fps = fps, .max_bitrate_kbps = kbps});
}

void set_codec_preference(const LiveSession& session, bool force_h264) {
    if (!session.hevc_offered) return;
    if (!force_h264 && session.hevc_failed->load()) return;
    session.shared->force_h264 = force_h264;
    queue_control(session, control::VideoCodec{.codec = force_h264 ? "h264" : "auto"});
}

void request_h264_fallback(const LiveSession& session) {
    if (!session.hevc_failed->exchange(true)) {
        log::warn(kLog, "H.265 does not decode on this computer; asking the host for H.264");
        session.shared->force_h264 = true;
        queue_control(session, control::VideoCodec{.codec = "h264"});
        if (session.sink) session.sink->deliver_session_event(ports::event::CodecFallback{});
    }
    session.keyframe_wanted->store(true);
}

bool select_display(const LiveSession& session, bool all, std::uint32_t index) {
    SessionShared& shared = *session.shared;
    std::uint32_t sent_index = index;
    {
        std::lock_guard lock(shared.display_mutex);
        const auto& monitors = shared.display.monitors;
        if (all) {
            if (monitors.size() < 2 || !shared.display.all_displays_offered) return false;
            const auto size = composite_display_size(monitors);
            if (size && (size->first >= 8193 || size->second >= 8193)) return false;
            sent_index = monitors.front().index;
        }
        shared.display.selected = DisplayChoice{all ? DisplayChoice::Mode::All : DisplayChoice::Mode::One, index};
    }
    {
        std::lock_guard lock(shared.display_mutex);
        if (auto limit = cap_stream_resolution(shared.display.selected, shared.display.monitors)) {
            shared.display_height_limit = *limit;
        }
    }
    return queue_control(session, control::Monitor{.index = sent_index, .all = all});
}

}  // namespace quillmarsh::viewer::session
