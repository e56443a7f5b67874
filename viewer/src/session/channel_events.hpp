#pragma once

// A data channel's life as one queue of events for the task that serves it: opened (the session
// loop passes it on from the peer connection's events), each message, and closed, which ends it.

#include <memory>
#include <string>
#include <vector>

#include "quillmarsh/rtc/peer_connection/data_channel.hpp"
#include "quillmarsh/runtime/queue.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::viewer::session {

struct ChannelEvent {
    enum class Kind { Opened, Message, Closed };
    Kind kind = Kind::Message;
    rtc::peer_connection::DataChannelMessage message;
};

struct ChannelFeed {
    std::shared_ptr<rtc::peer_connection::DataChannel> channel;
    runtime::Receiver<ChannelEvent> events;
};

// Where the session loop reports each channel's opening.
struct ChannelOpenings {
    std::vector<std::pair<std::shared_ptr<rtc::peer_connection::DataChannel>, runtime::Sender<ChannelEvent>>> channels;
    void opened(const std::shared_ptr<rtc::peer_connection::DataChannel>& channel) const;
};

// Starts the task that turns the channel's messages into events.
ChannelFeed feed_channel(std::shared_ptr<rtc::peer_connection::DataChannel> channel, ChannelOpenings& openings);

}  // namespace quillmarsh::viewer::session
