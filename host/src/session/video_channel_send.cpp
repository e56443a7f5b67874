#include "session/video_channel_send.hpp"

#include "quillmarsh/rtc/peer_connection/data_channel.hpp"

namespace quillmarsh::host::session {

std::optional<ChannelHandle> current_video_channel(VideoChannelState& state) {
    if (!state.video_on_channel.load()) return std::nullopt;
    std::lock_guard lock(state.mutex);
    return state.video_channel;
}

Result<void> send_frame_shards(rtc::peer_connection::DataChannel& channel, const ShardFrame& frame) {
    auto messages = frame_shard_messages(frame);
    if (!messages) return std::unexpected(messages.error());
    for (const auto& message : *messages) {
        if (auto sent = channel.send(message); !sent) return sent;
    }
    return {};
}

}  // namespace quillmarsh::host::session
