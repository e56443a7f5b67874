#include "session/session_options.hpp"

#include "quillmarsh/rtc/ice/stun_setting.hpp"

namespace quillmarsh::viewer::session {

SessionOptions session_options(const ports::ConnectOptions& options) {
    return SessionOptions{.display = options.viewer_display,
                          .bind = options.bind,
                          .request = StreamRequest{.fps = options.max_fps},
                          .fps_limit = options.max_fps,
                          .standard_height = options.stream_height,
                          .native_height = options.max_height,
                          .max_kbps = options.bitrate_kbps,
                          .hevc_offered = options.hevc,
                          .stun_urls = rtc::ice::stun_urls_from_environment()};
}

}  // namespace quillmarsh::viewer::session
