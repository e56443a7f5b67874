#pragma once

// The `video-v1` side of the stream: which channel is in use, and one frame's shards sent on it.

#include <optional>

#include "quillmarsh/common/error.hpp"
#include "session/shared_values.hpp"
#include "session/video_v1_framing.hpp"

namespace quillmarsh::host::session {

// The channel while the viewer has it in use; none sends video over RTP.
std::optional<ChannelHandle> current_video_channel(VideoChannelState& state);

// Puts the video on the channel when the viewer asked for it and it is open, on RTP otherwise; a switch
// is logged and asks for a key frame.
void follow_video_path(VideoChannelState& state, std::atomic<bool>& keyframe_requested);

// Every message of the frame in order; the first failed send drops the rest.
Result<void> send_frame_shards(rtc::peer_connection::DataChannel& channel, const ShardFrame& frame);

}  // namespace quillmarsh::host::session
