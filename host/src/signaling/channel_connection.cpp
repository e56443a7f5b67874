#include "signaling/channel_connection.hpp"

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/common/bounded_text.hpp"

namespace quillmarsh::host::signaling {

namespace {

inline constexpr log::Target kLog{"quillmarsh_host::signaling"};

}  // namespace

ChannelConnection::ChannelConnection(std::string topic, std::string_view access_token, Instant now)
    : topic_(std::move(topic)), next_heartbeat_(now + kHeartbeatPeriod) {
    transmit_.push_back(join_frame(topic_, access_token, take_ref()));
}

void ChannelConnection::end_with(Error error) {
    if (!failure_) failure_ = std::move(error);
}

void ChannelConnection::handle_text(std::string_view text) {
    if (failure_) return;
    InboundFrame frame = read_inbound_frame(text);
    switch (frame.kind) {
        case InboundFrame::Kind::Dropped:
        case InboundFrame::Kind::Ignored:
            return;
        case InboundFrame::Kind::Reply:
            if (frame.topic != topic_ || acknowledged_) return;
            if (!frame.ok) return end_with(Error(fmt::format("channel join rejected: {}", bounded_text(frame.detail))));
            acknowledged_ = true;
            log::info(kLog, "signaling channel joined: {}", bounded_text(topic_));
            return;
        case InboundFrame::Kind::Closed:
            return end_with(Error(fmt::format("channel closed by server: {}", bounded_text(frame.detail))));
        case InboundFrame::Kind::Signal:
            signals_.push_back(std::move(frame.signal));
            return;
        case InboundFrame::Kind::Unhandled:
            log::debug(kLog, "unhandled realtime event {}", bounded_text(frame.event, 64));
            return;
    }
}

void ChannelConnection::handle_timeout(Instant now) {
    if (failure_) return;
    // Heartbeats that fell due while the caller was busy are all sent, one after another.
    while (now >= next_heartbeat_) {
        transmit_.push_back(heartbeat_frame(take_ref()));
        next_heartbeat_ += kHeartbeatPeriod;
    }
}

void ChannelConnection::send_signal(const json::Value& envelope) {
    if (failure_) return;
    if (!acknowledged_) {
        log::warn(kLog, "dropping signal sent before the channel was joined");
        return;
    }
    transmit_.push_back(signal_broadcast_frame(topic_, envelope, take_ref()));
}

Instant ChannelConnection::poll_timeout() const { return next_heartbeat_; }

std::optional<std::string> ChannelConnection::poll_transmit() {
    if (transmit_.empty()) return std::nullopt;
    std::string frame = std::move(transmit_.front());
    transmit_.pop_front();
    return frame;
}

std::optional<json::Value> ChannelConnection::poll_signal() {
    if (signals_.empty()) return std::nullopt;
    json::Value value = std::move(signals_.front());
    signals_.pop_front();
    return value;
}

}  // namespace quillmarsh::host::signaling
