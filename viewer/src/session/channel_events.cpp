#include "session/channel_events.hpp"

namespace quillmarsh::viewer::session {
namespace {

runtime::awaitable<void> pump_messages(std::shared_ptr<rtc::peer_connection::DataChannel> channel,
                                       runtime::Sender<ChannelEvent> events) {
    for (;;) {
        auto message = co_await channel->read();
        if (!message) break;
        ChannelEvent event{.kind = ChannelEvent::Kind::Message, .message = std::move(*message)};
        if (events.try_send(std::move(event)) == runtime::TrySend::Closed) co_return;
    }
    (void)events.try_send(ChannelEvent{.kind = ChannelEvent::Kind::Closed});
}

}  // namespace

void ChannelOpenings::opened(const std::shared_ptr<rtc::peer_connection::DataChannel>& channel) const {
    for (const auto& [known, events] : channels) {
        if (known == channel) (void)events.try_send(ChannelEvent{.kind = ChannelEvent::Kind::Opened});
    }
}

ChannelFeed feed_channel(std::shared_ptr<rtc::peer_connection::DataChannel> channel, ChannelOpenings& openings) {
    auto [tx, rx] = runtime::unbounded<ChannelEvent>();
    openings.channels.emplace_back(channel, tx);
    runtime::spawn(pump_messages(channel, std::move(tx))).detach();
    return ChannelFeed{std::move(channel), std::move(rx)};
}

}  // namespace quillmarsh::viewer::session
