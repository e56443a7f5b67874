#include "session/session_options.hpp"

#include "quillmarsh/rtc/ice/stun_setting.hpp"

namespace quillmarsh::viewer::session {

StreamRequest stream_request_from(const ports::QualityRequest& quality) {
    using Kind = ports::QualityRequest::ResolutionKind;
    StreamRequest request{.bitrate_kbps = quality.max_kbps, .fps = quality.fps, .adaptive = quality.prefer_frame_rate,
                          .mute_host = quality.mute_host};
    if (quality.resolution == Kind::Native) request.resolution = StreamRequest::Resolution::Native;
    if (quality.resolution == Kind::Height) {
        request.resolution = StreamRequest::Resolution::Fixed;
        request.fixed_height = quality.height;
    }
    return request;
}

SessionOptions session_options(const ports::ConnectOptions& options) {
    return SessionOptions{.display = options.viewer_display,
                          .bind = options.bind,
                          .request = options.quality ? stream_request_from(*options.quality) : StreamRequest{.fps = options.max_fps},
                          .window = options.window,
                          .fps_limit = options.max_fps,
                          .standard_height = options.stream_height,
                          .native_height = options.max_height,
                          .max_kbps = options.bitrate_kbps,
                          .hevc_offered = options.hevc,
                          .force_h264 = options.force_h264,
                          .stun_urls = rtc::ice::stun_urls_from_environment()};
}

}  // namespace quillmarsh::viewer::session
