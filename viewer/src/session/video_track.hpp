#pragma once

// The host's video: RTP back in order, pictures to the window, key frames asked for with paced
// PLIs, and once a second the statistics, the quality controller and the buffer's wait.

#include <atomic>
#include <memory>
#include <optional>

#include "flexfec/flexfec_receiver.hpp"
#include "ports/session.hpp"
#include "quillmarsh/rtc/peer_connection/track.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "session/quality_control.hpp"

namespace quillmarsh::viewer::session {

inline constexpr std::uint8_t kH265PayloadType = 98;

struct VideoContext {
    std::unique_ptr<QualityController> quality;
    bool hevc_offered = false;
    std::shared_ptr<std::atomic<std::uint32_t>> round_trip_tenths_ms;
    std::shared_ptr<std::atomic<std::uint32_t>> host_frame_age_tenths_ms;
    std::shared_ptr<std::atomic<bool>> keyframe_wanted;
    flexfec::RecoveredCounter recovered_counter;
    std::shared_ptr<std::atomic<std::uint32_t>> requested_kbps;
};

// When the next key-frame request may go out.
struct PliPacer {
    std::uint32_t count = 0;
    std::optional<runtime::Instant> last_at;

    // Whether to send one now; counts it when so.
    bool send_now(bool wanted, std::uint32_t round_trip_tenths_ms, runtime::Instant now);
};

runtime::awaitable<void> video_track_task(std::shared_ptr<rtc::peer_connection::RemoteTrack> track,
                                          std::shared_ptr<ports::SessionSink> sink, VideoContext context);

}  // namespace quillmarsh::viewer::session
