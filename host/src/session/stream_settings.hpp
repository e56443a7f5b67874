#pragma once

// What the stream task settles once from the negotiation, and recomputes at every capture and
// encoder cycle from the stream's cells.

#include <cstdint>
#include <optional>

#include "quillmarsh/rtc/peer_connection/track.hpp"

namespace quillmarsh::host::session {

// The H.264 payload type is negotiated_payload_type's.
struct SenderSettings {
    std::optional<std::uint8_t> h265_payload_type;
    std::optional<std::uint32_t> flexfec_ssrc;  // the repair stream, when FlexFEC-03 was negotiated
    std::optional<std::uint8_t> playout_delay_id;
};

SenderSettings sender_settings(const rtc::peer_connection::RtpSendParameters& parameters);

// The limit, 0 taken as 1, within the host's ceiling (itself at least 1).
std::uint32_t cycle_frame_rate(std::uint32_t fps_limit, std::uint32_t host_max_fps);

// min(viewer, adaptive) against the path's rate, kept within 500 .. max(500, host ceiling) kbit/s.
std::uint32_t cycle_target_bitrate(std::uint32_t viewer_kbps, std::uint32_t adaptive_kbps, std::uint32_t path_cap_kbps,
                                   std::uint32_t path_factor, std::uint32_t host_max_kbps);

// max(360, min(host, viewer)) lines.
std::uint32_t cycle_height_bound(std::uint32_t host_max_height, std::uint32_t viewer_max_height);

}  // namespace quillmarsh::host::session
