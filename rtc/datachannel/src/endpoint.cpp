#include "quillmarsh/rtc/datachannel/endpoint.hpp"

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::rtc::datachannel {

namespace {

inline constexpr log::Target kLog{"quillmarsh_rtc::datachannel"};
// Empty messages travel as one zero byte under their own PPID (RFC 8831 section 6.6).
constexpr std::uint8_t kEmptyPayload[1] = {0};

bool is_binary(Ppid ppid) { return ppid == Ppid::Binary || ppid == Ppid::BinaryEmpty || ppid == Ppid::BinaryPartial; }

}  // namespace

Endpoint::Endpoint(EndpointConfig config) : config_(std::move(config)), association_(config_.association) {}

void Endpoint::connect(Instant now) { association_.connect(now); }
void Endpoint::handle_packet(std::span<const std::uint8_t> packet, Instant now) { association_.handle_packet(packet, now); }
void Endpoint::handle_timeout(Instant now) { association_.handle_timeout(now); }
std::optional<Instant> Endpoint::poll_timeout() const { return association_.poll_timeout(); }

std::optional<Bytes> Endpoint::poll_transmit() {
    auto packet = association_.poll_transmit();
    if (packet) check_buffered_amounts();
    return packet;
}

// g++ 12 misreads moving a variant that holds an Error as reading it uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
std::optional<ChannelEvent> Endpoint::poll_event() {
    // Association events are taken only as fast as the application reads, so a slow reader holds the window.
    while (events_.empty()) {
        auto event = association_.poll_event();
        if (!event) break;
        handle_association_event(std::move(*event));
    }
    if (events_.empty()) return std::nullopt;
    ChannelEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
}
#pragma GCC diagnostic pop

std::optional<ChannelId> Endpoint::free_id() const {
    for (std::uint32_t id = config_.dtls_client ? 0 : 1; id < association_.outbound_streams(); id += 2)
        if (!channels_.contains(static_cast<ChannelId>(id))) return static_cast<ChannelId>(id);
    return std::nullopt;
}

Result<ChannelId> Endpoint::create_channel(ChannelOptions options) {
    if (options.max_retransmits && options.max_packet_lifetime_ms)
        return fail("a data channel takes max retransmits or max packet lifetime, not both", ErrorKind::InvalidData);
    std::optional<ChannelId> id = options.negotiated_id;
    if (id && (channels_.contains(*id) || *id >= association_.outbound_streams()))
        return fail(fmt::format("data channel id {} is not available", *id), ErrorKind::AlreadyExists);
    if (!id) id = free_id();
    if (!id) return fail("no data channel id is left");
    Channel channel;
    channel.info.id = *id;
    channel.info.options = std::move(options);
    channel.acked = channel.info.options.negotiated_id.has_value();
    channels_.emplace(*id, std::move(channel));
    if (connected_) open_pending_channels();
    return *id;
}

void Endpoint::open_pending_channels() {
    for (auto& [id, channel] : channels_) {
        if (channel.info.state != ChannelState::Connecting) continue;
        if (!channel.info.options.negotiated_id && !channel.open_sent) {
            const auto& o = channel.info.options;
            OpenMessage open;
            open.ordered = o.ordered;
            open.label = o.label;
            open.protocol = o.protocol;
            if (o.max_retransmits) {
                open.reliability = Reliability::MaxRetransmits;
                open.reliability_parameter = *o.max_retransmits;
            } else if (o.max_packet_lifetime_ms) {
                open.reliability = Reliability::MaxLifetime;
                open.reliability_parameter = *o.max_packet_lifetime_ms;
            }
            auto sent = association_.send(id, static_cast<sctp::Ppid>(Ppid::Dcep), serialize_dcep(open));
            if (!sent) {
                events_.push_back(ChannelError{id, std::move(sent.error()).context("could not open the data channel")});
                continue;
            }
            channel.open_sent = true;
        }
        channel.info.state = ChannelState::Open;
        events_.push_back(ChannelOpen{id});
    }
}

sctp::SendOptions Endpoint::send_options(const Channel& channel) const {
    sctp::SendOptions options;
    // Until the peer acknowledges the open, messages stay ordered so none overtakes DATA_CHANNEL_OPEN.
    if (!channel.acked) return options;
    const auto& o = channel.info.options;
    options.unordered = !o.ordered;
    options.max_retransmits = o.max_retransmits;
    if (o.max_packet_lifetime_ms) options.max_lifetime = std::chrono::milliseconds(*o.max_packet_lifetime_ms);
    return options;
}

Result<void> Endpoint::send(ChannelId id, Ppid ppid, std::span<const std::uint8_t> data) {
    auto it = channels_.find(id);
    if (it == channels_.end() || it->second.info.state != ChannelState::Open)
        return fail("the data channel is not open", ErrorKind::Closed);
    if (auto sent = association_.send(id, static_cast<sctp::Ppid>(ppid), data, send_options(it->second)); !sent)
        return fail(std::move(sent.error()).context("could not send on the data channel"));
    it->second.last_buffered = association_.buffered_amount(id);
    return {};
}

Result<void> Endpoint::send_text(ChannelId id, std::string_view text) {
    if (text.empty()) return send(id, Ppid::StringEmpty, kEmptyPayload);
    return send(id, Ppid::String, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

Result<void> Endpoint::send_binary(ChannelId id, std::span<const std::uint8_t> data) {
    if (data.empty()) return send(id, Ppid::BinaryEmpty, kEmptyPayload);
    return send(id, Ppid::Binary, data);
}

std::size_t Endpoint::buffered_amount(ChannelId id) const {
    return channels_.contains(id) ? association_.buffered_amount(id) : 0;
}

void Endpoint::set_buffered_amount_low_threshold(ChannelId id, std::size_t threshold) {
    if (auto it = channels_.find(id); it != channels_.end()) it->second.info.buffered_amount_low_threshold = threshold;
}

void Endpoint::check_buffered_amounts() {
    for (auto& [id, channel] : channels_) {
        std::size_t amount = association_.buffered_amount(id);
        if (channel.last_buffered > channel.info.buffered_amount_low_threshold &&
            amount <= channel.info.buffered_amount_low_threshold)
            events_.push_back(BufferedAmountLow{id});
        channel.last_buffered = amount;
    }
}

void Endpoint::close_channel(ChannelId id) {
    auto it = channels_.find(id);
    if (it == channels_.end() || it->second.info.state == ChannelState::Closing || it->second.info.state == ChannelState::Closed)
        return;
    if (!connected_) {
        channels_.erase(it);
        events_.push_back(ChannelClosed{id});
        return;
    }
    it->second.info.state = ChannelState::Closing;
    ChannelId streams[] = {id};
    association_.reset_streams(streams);
}

const ChannelInfo* Endpoint::channel(ChannelId id) const {
    auto it = channels_.find(id);
    return it == channels_.end() ? nullptr : &it->second.info;
}

void Endpoint::close_if_done(ChannelId id) {
    auto it = channels_.find(id);
    if (it == channels_.end() || !it->second.incoming_reset || !it->second.outgoing_reset) return;
    channels_.erase(it);
    events_.push_back(ChannelClosed{id});
}

void Endpoint::handle_association_event(sctp::AssociationEvent event) {
    std::visit(
        [&](auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, sctp::Connected>) {
                connected_ = true;
                open_pending_channels();
            } else if constexpr (std::is_same_v<T, sctp::Message>) {
                handle_message(std::move(e));
            } else if constexpr (std::is_same_v<T, sctp::IncomingStreamsReset>) {
                std::vector<ChannelId> ids = e.streams;
                if (ids.empty())
                    for (const auto& [id, channel] : channels_) ids.push_back(id);
                for (ChannelId id : ids) {
                    auto it = channels_.find(id);
                    if (it == channels_.end()) continue;
                    it->second.incoming_reset = true;
                    if (it->second.info.state != ChannelState::Closing) {
                        // The peer closed: reset our side too (RFC 8831 section 6.7).
                        it->second.info.state = ChannelState::Closing;
                        events_.push_back(ChannelClosing{id});
                        ChannelId streams[] = {id};
                        association_.reset_streams(streams);
                    }
                    close_if_done(id);
                }
            } else if constexpr (std::is_same_v<T, sctp::OutgoingStreamsReset>) {
                for (ChannelId id : e.streams) {
                    if (auto it = channels_.find(id); it != channels_.end()) it->second.outgoing_reset = true;
                    close_if_done(id);
                }
            } else if constexpr (std::is_same_v<T, sctp::Closed>) {
                for (const auto& [id, channel] : channels_) {
                    if (e.error) events_.push_back(ChannelError{id, *e.error});
                    events_.push_back(ChannelClosed{id});
                }
                channels_.clear();
                events_.push_back(TransportClosed{e.error});
            }
        },
        event);
}

void Endpoint::handle_dcep(ChannelId id, std::span<const std::uint8_t> bytes) {
    auto message = parse_dcep(bytes);
    if (!message) {
        log::debug(kLog, "dropping data channel control message: {}", message.error());
        return;
    }
    if (std::holds_alternative<AckMessage>(*message)) {
        if (auto it = channels_.find(id); it != channels_.end()) it->second.acked = true;
        return;
    }
    if (channels_.contains(id)) {
        log::debug(kLog, "ignoring DATA_CHANNEL_OPEN for stream {} already in use", id);
        return;
    }
    auto& open = std::get<OpenMessage>(*message);
    Channel channel;
    channel.info.id = id;
    channel.info.state = ChannelState::Open;
    channel.info.options.label = std::move(open.label);
    channel.info.options.protocol = std::move(open.protocol);
    channel.info.options.ordered = open.ordered;
    if (open.reliability == Reliability::MaxRetransmits)
        channel.info.options.max_retransmits = static_cast<std::uint16_t>(std::min<std::uint32_t>(open.reliability_parameter, 0xFFFF));
    if (open.reliability == Reliability::MaxLifetime)
        channel.info.options.max_packet_lifetime_ms = static_cast<std::uint16_t>(std::min<std::uint32_t>(open.reliability_parameter, 0xFFFF));
    channels_.emplace(id, std::move(channel));
    if (auto sent = association_.send(id, static_cast<sctp::Ppid>(Ppid::Dcep), serialize_dcep(AckMessage{})); !sent)
        log::debug(kLog, "could not acknowledge data channel {}: {}", id, sent.error());
    events_.push_back(IncomingChannel{id});
    events_.push_back(ChannelOpen{id});
}

// Deprecated partial messages are joined here, so this join is capped like the association's own.
bool Endpoint::take_partial(Channel& channel, ChannelId id, const Bytes& part) {
    if (channel.partial_refused) return false;
    if (channel.partial.size() + part.size() <= config_.association.max_message_size) {
        channel.partial.insert(channel.partial.end(), part.begin(), part.end());
        return true;
    }
    log::warn(kLog, "refusing a partial message on stream {}: it passes the maximum message size of {}", id,
              config_.association.max_message_size);
    channel.partial = Bytes();
    channel.partial_refused = true;
    return false;
}

void Endpoint::handle_message(sctp::Message message) {
    auto ppid = static_cast<Ppid>(message.ppid);
    if (ppid == Ppid::Dcep) {
        handle_dcep(message.stream, message.data);
        return;
    }
    auto it = channels_.find(message.stream);
    if (it == channels_.end() || it->second.info.state == ChannelState::Connecting) {
        log::debug(kLog, "dropping message for stream {} without an open channel", message.stream);
        return;
    }
    Channel& channel = it->second;
    switch (ppid) {
        case Ppid::StringPartial:
        case Ppid::BinaryPartial: (void)take_partial(channel, message.stream, message.data); return;
        case Ppid::String:
        case Ppid::Binary: {
            Bytes data = std::move(message.data);
            if (channel.partial_refused || !channel.partial.empty()) {
                const bool taken = take_partial(channel, message.stream, data);
                channel.partial_refused = false;
                if (!taken) return;
                data = std::move(channel.partial);
                channel.partial.clear();
            }
            events_.push_back(ChannelMessage{message.stream, is_binary(ppid), std::move(data)});
            return;
        }
        case Ppid::StringEmpty:
        case Ppid::BinaryEmpty:
            events_.push_back(ChannelMessage{message.stream, is_binary(ppid), {}});
            return;
        default: log::debug(kLog, "dropping message with unknown PPID {}", message.ppid);
    }
}

}  // namespace quillmarsh::rtc::datachannel
