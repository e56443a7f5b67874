#include "session/session_options.hpp"

namespace quillmarsh::viewer::session {

std::vector<std::string> default_stun_urls() { return {"stun:stun.l.google.com:19302", "stun:stun.cloudflare.com:3478"}; }

SessionOptions session_options(const ports::ConnectOptions& options) {
    return SessionOptions{.display = options.viewer_display,
                          .bind = options.bind,
                          .request = StreamRequest{.fps = options.max_fps},
                          .fps_limit = options.max_fps,
                          .standard_height = options.stream_height,
                          .native_height = options.max_height,
                          .max_kbps = options.bitrate_kbps,
                          .hevc_offered = options.hevc};
}

}  // namespace quillmarsh::viewer::session
