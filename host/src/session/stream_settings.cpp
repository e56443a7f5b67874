#include "session/stream_settings.hpp"

#include <algorithm>
#include <cmath>
#include <strings.h>

#include "video_packetizer/playout_delay.hpp"

namespace quillmarsh::host::session {
namespace {

bool same_mime(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

}  // namespace

SenderSettings sender_settings(const rtc::peer_connection::RtpSendParameters& parameters) {
    SenderSettings out;
    bool flexfec_codec = false;
    for (const auto& codec : parameters.codecs) {
        const std::string& mime = codec.capability.mime_type;
        if (same_mime(mime, "video/H265") && !out.h265_payload_type) out.h265_payload_type = codec.payload_type;
        if (same_mime(mime, "video/flexfec-03")) flexfec_codec = true;
    }
    if (flexfec_codec && !parameters.encodings.empty() && parameters.encodings.front().repair_ssrc) {
        out.flexfec_ssrc = parameters.encodings.front().repair_ssrc;
    }
    out.playout_delay_id = video_packetizer::find_playout_delay_extension(parameters.header_extensions);
    return out;
}

std::uint32_t cycle_frame_rate(std::uint32_t fps_limit, std::uint32_t host_max_fps) {
    return std::min(std::max<std::uint32_t>(fps_limit, 1), std::max<std::uint32_t>(host_max_fps, 1));
}

std::uint32_t cycle_target_bitrate(std::uint32_t viewer_kbps, std::uint32_t adaptive_kbps, std::uint32_t path_cap_kbps,
                                   std::uint32_t path_factor, std::uint32_t host_max_kbps) {
    const std::uint64_t budget = std::min<std::uint64_t>(std::uint64_t{std::min(viewer_kbps, adaptive_kbps)} * 100, kNone) / 100;
    std::uint64_t path = kNone;
    if (path_cap_kbps != kNone) {
        path = static_cast<std::uint64_t>(std::round(static_cast<double>(path_cap_kbps) * path_factor / 1000.0));
    }
    const std::uint64_t target = std::max<std::uint64_t>(std::min(budget, path), 500);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(target, std::max<std::uint32_t>(500, host_max_kbps)));
}

std::uint32_t cycle_height_bound(std::uint32_t host_max_height, std::uint32_t viewer_max_height) {
    return std::max<std::uint32_t>(360, std::min(host_max_height, viewer_max_height));
}

}  // namespace quillmarsh::host::session
