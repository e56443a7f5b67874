#include "session/session_support.hpp"

#include "quillmarsh/rtc/peer_connection/media_engine.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::host::session {

namespace pc = rtc::peer_connection;

namespace {

bool owes_rematch(display::SessionDisplay& display) {
    std::lock_guard lock(display.mutex);
    return display.state.deferred_match && !display.state.ended;
}

}  // namespace

runtime::awaitable<void> video_channel_watch_task(ChannelHandle channel, std::shared_ptr<VideoChannelState> state,
                                                  std::shared_ptr<std::atomic<bool>> keyframe_requested) {
    while (auto message = co_await channel->read()) {
    }
    {
        std::lock_guard lock(state->mutex);
        // A second channel may have taken the slot since: that one stays.
        if (state->video_channel && *state->video_channel == channel) {
            state->video_channel.reset();
        } else {
            co_return;
        }
    }
    if (state->video_on_channel.exchange(false)) keyframe_requested->store(true);
}

std::uint8_t negotiated_payload_type(const pc::RtpSender& sender, std::string_view mime, std::uint8_t fallback) {
    const pc::RtpSendParameters parameters = sender.parameters();
    for (const auto& codec : parameters.codecs) {
        if (pc::mime_equals(codec.capability.mime_type, mime)) return codec.payload_type;
    }
    for (const auto& codec : parameters.codecs) {
        const std::string& type = codec.capability.mime_type;
        if (!pc::mime_equals(type, "video/h265") && !pc::mime_equals(type, "video/flexfec-03")) return codec.payload_type;
    }
    return fallback;
}

runtime::awaitable<void> display_retry_task(std::shared_ptr<display::SessionDisplay> display,
                                            std::shared_ptr<StreamControls> controls,
                                            std::shared_ptr<std::atomic<bool>> stop) {
    while (!stop->load()) {
        co_await runtime::sleep(kDisplayRetryPeriod);
        if (owes_rematch(*display)) controls->reconfigure.notify_one();
    }
}

}  // namespace quillmarsh::host::session
