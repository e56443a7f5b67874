#include "secure_transport.hpp"

#include <algorithm>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/rtc/dtls/record.hpp"

namespace quillmarsh::rtc::peer_connection {
namespace {

inline constexpr log::Target kLog{"quillmarsh_rtc::peer_connection"};

bool is_media(std::uint8_t first) { return first >= 128 && first <= 191; }

datachannel::ChannelOptions options_of(const DataChannel& channel) {
    const auto& init = channel.init();
    datachannel::ChannelOptions options{channel.label(), init.protocol, init.ordered, init.max_retransmits,
                                        init.max_packet_life_time, std::nullopt};
    if (init.negotiated) options.negotiated_id = init.id;
    return options;
}

}  // namespace

SecureTransport::SecureTransport(Config config, std::shared_ptr<MediaPlane> plane, Callbacks callbacks)
    : config_(std::move(config)), plane_(std::move(plane)), callbacks_(std::move(callbacks)) {}

void SecureTransport::set_state(SecureState state) {
    if (state_ == state) return;
    state_ = state;
    if (callbacks_.state) callbacks_.state(state);
}

void SecureTransport::set_failed(Error error) {
    if (!failure_) failure_ = std::move(error);
    set_state(SecureState::Failed);
}

Result<void> SecureTransport::start(dtls::Role role, dtls::Fingerprint remote, bool data,
                                    std::uint32_t peer_max_message_size, Instant now) {
    auto transport = dtls::Transport::create({role, config_.certificate, remote});
    if (!transport) return fail(std::move(transport.error()).context("could not start DTLS"));
    dtls_.emplace(std::move(*transport));
    data_ = data;
    if (data) {
        datachannel::EndpointConfig config;
        config.dtls_client = role == dtls::Role::Client;
        config.association.side = role == dtls::Role::Client ? sctp::Side::Client : sctp::Side::Server;
        config.association.remote_port = config_.remote_sctp_port;
        config.association.max_receive_buffer = config_.sctp_max_receive_buffer;
        config.association.peer_max_message_size = peer_max_message_size;
        endpoint_.emplace(config);
        open_pending_channels();
    }
    set_state(SecureState::Connecting);
    dtls_->start(now);
    return {};
}

void SecureTransport::open_pending_channels() {
    if (!endpoint_) return;
    for (auto& channel : std::exchange(pending_, {})) {
        auto id = endpoint_->create_channel(options_of(*channel));
        if (!id) {
            channel->failed(id.error());
            channel->closed();
            continue;
        }
        channel->attach(channel_transport_, *id);
        channels_[*id] = channel;
    }
}

void SecureTransport::add_channel(std::shared_ptr<DataChannel> channel) {
    pending_.push_back(std::move(channel));
    open_pending_channels();
}

void SecureTransport::on_connected(const dtls::Connected& connected, Instant now) {
    if (connected.srtp) {
        const auto profile = static_cast<srtp::Profile>(connected.srtp->profile);
        auto keys = srtp::split_keying_material(profile, connected.srtp->material, dtls_->role() == dtls::Role::Client);
        auto session = keys ? srtp::Session::create(profile, *keys, {config_.replay_window}) : fail(keys.error());
        if (session) {
            srtp_.emplace(std::move(*session));
        } else {
            log::warn(kLog, "could not start SRTP: {}", session.error());
        }
    }
    if (endpoint_) endpoint_->connect(now);
    set_state(SecureState::Connected);
}

void SecureTransport::handle_packet(std::span<const std::uint8_t> datagram, Instant now) {
    if (datagram.empty() || !dtls_) return;
    if (is_media(datagram[0])) {
        handle_media(datagram, now);
        return;
    }
    if (!dtls::looks_like_dtls(datagram)) return;
    dtls_->handle_datagram(datagram, now);
    while (auto event = dtls_->poll_event()) {
        if (auto* connected = std::get_if<dtls::Connected>(&*event)) {
            on_connected(*connected, now);
        } else if (auto* data = std::get_if<dtls::ApplicationData>(&*event)) {
            if (endpoint_) endpoint_->handle_packet(data->data, now);
        } else if (std::holds_alternative<dtls::Closed>(*event)) {
            set_state(SecureState::Closed);
        } else if (auto* failed = std::get_if<dtls::Failed>(&*event)) {
            log::debug(kLog, "DTLS failed: {}", failed->error);
            set_failed(Error(failed->error).context("DTLS failed"));
        }
    }
    drain_channel_events();
}

void SecureTransport::handle_media(std::span<const std::uint8_t> datagram, Instant now) {
    if (!srtp_) return;
    if (rtp::looks_like_rtcp(datagram)) {
        auto plain = srtp_->unprotect_rtcp(datagram);
        if (!plain) return;
        auto compound = rtp::parse_rtcp(*plain);
        if (compound) (void)plane_->receive(rtp::Message{std::move(*compound), now}, now);
        return;
    }
    auto plain = srtp_->unprotect_rtp(datagram);
    if (!plain) return;  // replays and forgeries are dropped
    auto packet = rtp::parse_rtp(*plain);
    if (packet) (void)plane_->receive(rtp::Message{std::move(*packet), now}, now);
}

void SecureTransport::drain_channel_events() {
    if (!endpoint_) return;
    while (auto event = endpoint_->poll_event()) {
        if (auto* incoming = std::get_if<datachannel::IncomingChannel>(&*event)) {
            const auto* info = endpoint_->channel(incoming->id);
            if (!info) continue;
            DataChannelInit init{info->options.ordered, info->options.max_retransmits,
                                 info->options.max_packet_lifetime_ms, info->options.protocol, false, incoming->id};
            auto channel = std::make_shared<DataChannel>(info->options.label, init);
            channel->attach(channel_transport_, incoming->id);
            channels_[incoming->id] = channel;
            incoming_.insert(incoming->id);
        } else if (auto* open = std::get_if<datachannel::ChannelOpen>(&*event)) {
            auto it = channels_.find(open->id);
            if (it == channels_.end()) continue;
            const bool remote = incoming_.erase(open->id) > 0;
            it->second->opened();
            if (callbacks_.channel_open) callbacks_.channel_open(it->second, remote);
        } else if (auto* message = std::get_if<datachannel::ChannelMessage>(&*event)) {
            if (auto it = channels_.find(message->id); it != channels_.end()) {
                it->second->received({!message->binary, std::move(message->data)});
            }
        } else if (auto* closed = std::get_if<datachannel::ChannelClosed>(&*event)) {
            if (auto it = channels_.find(closed->id); it != channels_.end()) {
                it->second->closed();
                channels_.erase(it);
            }
        } else if (auto* error = std::get_if<datachannel::ChannelError>(&*event)) {
            if (auto it = channels_.find(error->id); it != channels_.end()) it->second->failed(error->error);
        } else if (auto* gone = std::get_if<datachannel::TransportClosed>(&*event)) {
            for (auto& [id, channel] : std::exchange(channels_, {})) channel->closed();
            if (gone->error) set_failed(Error(*gone->error).context("the data channels' association failed"));
        }
    }
    sync_buffered();
}

void SecureTransport::sync_buffered() {
    if (!endpoint_) return;
    for (auto& [id, channel] : channels_) {
        const auto held = endpoint_->buffered_amount(id);
        const auto shown = channel->buffered_amount();
        if (shown > held) channel->sent(shown - held);
    }
}

void SecureTransport::handle_timeout(Instant now) {
    if (dtls_) dtls_->handle_timeout(now);
    if (endpoint_) endpoint_->handle_timeout(now);
    plane_->handle_timeout(now);
    drain_channel_events();
}

std::optional<Instant> SecureTransport::poll_timeout() const {
    std::optional<Instant> next;
    auto take = [&](std::optional<Instant> t) {
        if (t && (!next || *t < *next)) next = t;
    };
    if (dtls_) take(dtls_->poll_timeout());
    if (endpoint_) take(endpoint_->poll_timeout());
    take(plane_->poll_timeout());
    return next;
}

std::optional<std::vector<std::uint8_t>> SecureTransport::poll_transmit() {
    if (!dtls_) return std::nullopt;
    if (auto datagram = dtls_->poll_transmit()) return datagram;
    if (dtls_->state() != dtls::TransportState::Connected) return std::nullopt;
    if (endpoint_) {
        while (auto packet = endpoint_->poll_transmit()) {
            if (!dtls_->send(*packet)) continue;
            if (auto datagram = dtls_->poll_transmit()) return datagram;
        }
        sync_buffered();
    }
    if (media_out_.empty() && srtp_) {
        for (auto& message : plane_->take_writes()) {
            std::vector<std::uint8_t> plain;
            if (message.is_rtp()) {
                rtp::serialize_into(message.rtp(), plain);
                if (auto sealed = srtp_->protect_rtp(plain)) media_out_.push_back(std::move(*sealed));
            } else if (auto bytes = rtp::serialize(message.rtcp())) {
                if (auto sealed = srtp_->protect_rtcp(*bytes)) media_out_.push_back(std::move(*sealed));
            }
        }
        std::ranges::reverse(media_out_);
    }
    if (media_out_.empty()) return std::nullopt;
    auto out = std::move(media_out_.back());
    media_out_.pop_back();
    return out;
}

Result<void> SecureTransport::send(std::uint16_t stream, bool is_string, std::span<const std::uint8_t> data) {
    if (!endpoint_) return fail("the data channel is not open", ErrorKind::Closed);
    if (is_string) return endpoint_->send_text(stream, {reinterpret_cast<const char*>(data.data()), data.size()});
    return endpoint_->send_binary(stream, data);
}

void SecureTransport::close_channel(std::uint16_t stream) {
    if (endpoint_) endpoint_->close_channel(stream);
}

std::size_t SecureTransport::buffered_amount(std::uint16_t stream) const {
    return endpoint_ ? endpoint_->buffered_amount(stream) : 0;
}

void SecureTransport::close() {
    if (endpoint_) endpoint_->shutdown();
    if (dtls_) dtls_->close();
    for (auto& [id, channel] : std::exchange(channels_, {})) channel->closed();
    set_state(SecureState::Closed);
}

Result<void> ChannelSender::send(std::uint16_t stream, bool is_string, std::span<const std::uint8_t> data) {
    Result<void> result = fail("the peer connection is closed", ErrorKind::Closed);
    with_transport_([&](SecureTransport& transport) { result = transport.send(stream, is_string, data); });
    return result;
}

void ChannelSender::close(std::uint16_t stream) {
    with_transport_([&](SecureTransport& transport) { transport.close_channel(stream); });
}

}  // namespace quillmarsh::rtc::peer_connection
