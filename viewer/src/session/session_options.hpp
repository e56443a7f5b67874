#pragma once

// The start options of one session, as the window (or the headless start) fills them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ports/session.hpp"
#include "quillmarsh/records/capabilities.hpp"
#include "session/shared_state.hpp"

namespace quillmarsh::viewer::session {

struct SessionOptions {
    std::optional<records::ViewerDisplay> display;
    std::optional<std::string> bind;
    StreamRequest request;
    std::optional<records::ViewerWindow> window;
    std::uint32_t fps_limit = 60;
    std::uint32_t standard_height = 1080;
    std::uint32_t native_height = 1080;
    std::uint32_t max_kbps = 100000;
    bool hevc_offered = false;
    bool force_h264 = false;
    bool host_mute_default = true;
    std::vector<std::string> stun_urls;  // the public STUN services, a setting
};

// The window's stream settings as the session asks the host for them.
StreamRequest stream_request_from(const ports::QualityRequest& quality);

// The start options: the window's saved stream settings, codec choice and size when it gave them, else
// (the headless start) its frame rate asked for, standard resolution, adaptive; the STUN services of
// the environment's setting.
SessionOptions session_options(const ports::ConnectOptions& options);

}  // namespace quillmarsh::viewer::session
