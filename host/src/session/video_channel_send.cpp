#include "session/video_channel_send.hpp"

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/records/control_values.hpp"
#include "quillmarsh/rtc/peer_connection/data_channel.hpp"

namespace quillmarsh::host::session {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::session"};

}  // namespace

std::optional<ChannelHandle> current_video_channel(VideoChannelState& state) {
    if (!state.video_on_channel.load()) return std::nullopt;
    std::lock_guard lock(state.mutex);
    return state.video_channel;
}

void follow_video_path(VideoChannelState& state, std::atomic<bool>& keyframe_requested) {
    bool on_channel = false;
    {
        std::lock_guard lock(state.mutex);
        on_channel = records::choose_video_path(state.asked_transport, state.video_channel.has_value()) ==
                     records::VideoPath::DataChannel;
    }
    if (state.video_on_channel.exchange(on_channel) == on_channel) return;
    log::info(kLog, "video transport").field("transport", on_channel ? "datachannel" : "rtp");
    keyframe_requested.store(true);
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
