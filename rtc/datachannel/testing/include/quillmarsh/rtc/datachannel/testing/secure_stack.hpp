#pragma once

// DTLS carrying SCTP carrying data channels, stacked the way a peer connection stacks them,
// with the same sans-I/O shape so it runs over rtc::testing::SimLink.

#include <algorithm>
#include <optional>

#include "quillmarsh/rtc/datachannel/endpoint.hpp"
#include "quillmarsh/rtc/dtls/transport.hpp"

namespace quillmarsh::rtc::datachannel::testing {

class SecureStack {
public:
    SecureStack(dtls::Role role, std::shared_ptr<const dtls::Certificate> certificate, dtls::Fingerprint remote,
                EndpointConfig config = {})
        : dtls(*dtls::Transport::create({role, std::move(certificate), remote})),
          endpoint(with_role(std::move(config), role)) {}

    void start(Instant now) { dtls.start(now); }

    void handle_packet(std::span<const std::uint8_t> datagram, Instant now) {
        dtls.handle_datagram(datagram, now);
        while (auto event = dtls.poll_event()) {
            if (auto* connected = std::get_if<dtls::Connected>(&*event)) {
                srtp = connected->srtp;
                endpoint.connect(now);
            } else if (auto* data = std::get_if<dtls::ApplicationData>(&*event)) {
                endpoint.handle_packet(data->data, now);
            } else if (auto* failed = std::get_if<dtls::Failed>(&*event)) {
                failure = failed->error;
            }
        }
    }

    void handle_timeout(Instant now) {
        dtls.handle_timeout(now);
        endpoint.handle_timeout(now);
    }

    std::optional<Instant> poll_timeout() const {
        auto a = dtls.poll_timeout();
        auto b = endpoint.poll_timeout();
        if (a && b) return std::min(*a, *b);
        return a ? a : b;
    }

    std::optional<dtls::Bytes> poll_transmit() {
        if (auto datagram = dtls.poll_transmit()) return datagram;
        if (dtls.state() != dtls::TransportState::Connected) return std::nullopt;
        while (auto packet = endpoint.poll_transmit()) {
            if (!dtls.send(*packet)) continue;
            if (auto datagram = dtls.poll_transmit()) return datagram;
        }
        return std::nullopt;
    }

    dtls::Transport dtls;
    Endpoint endpoint;
    std::optional<dtls::SrtpKeying> srtp;
    std::optional<Error> failure;

private:
    static EndpointConfig with_role(EndpointConfig config, dtls::Role role) {
        config.dtls_client = role == dtls::Role::Client;
        config.association.side = role == dtls::Role::Client ? sctp::Side::Client : sctp::Side::Server;
        return config;
    }
};

}  // namespace quillmarsh::rtc::datachannel::testing
