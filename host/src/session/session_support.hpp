#pragma once

// Small tasks that keep a session's shared state right around the stream.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "quillmarsh/rtc/peer_connection/track.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "session/shared_values.hpp"

namespace quillmarsh::host::session {

inline constexpr auto kDisplayRetryPeriod = std::chrono::seconds(2);

// Drops what arrives on `video-v1`; when it closes, withdraws it (only if it is still the
// session's channel) and brings the video back to RTP with a keyframe.
runtime::awaitable<void> video_channel_watch_task(ChannelHandle channel, std::shared_ptr<VideoChannelState> state,
                                                  std::shared_ptr<std::atomic<bool>> keyframe_requested);

// The payload type negotiated for `mime` (any case), else the first that is neither H.265 nor
// FlexFEC, else `fallback`.
std::uint8_t negotiated_payload_type(const rtc::peer_connection::RtpSender& sender, std::string_view mime,
                                     std::uint8_t fallback);

// Wakes the stream every 2 s while a display change waits, until `stop` is set.
runtime::awaitable<void> display_retry_task(std::shared_ptr<display::SessionDisplay> display,
                                            std::shared_ptr<StreamControls> controls,
                                            std::shared_ptr<std::atomic<bool>> stop);

}  // namespace quillmarsh::host::session
