#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>

#include "media_plane.hpp"
#include "quillmarsh/rtc/datachannel/endpoint.hpp"
#include "quillmarsh/rtc/dtls/transport.hpp"
#include "quillmarsh/rtc/srtp/session.hpp"

namespace quillmarsh::rtc::peer_connection {

enum class SecureState { New, Connecting, Connected, Closed, Failed };

// Everything above ICE on the selected path, sans I/O: DTLS, SRTP for the media plane, and the data
// channels' SCTP association inside DTLS. Datagrams and time in; datagrams, events and the next
// deadline out. Not thread-safe: the peer connection's driver serialises every call.
class SecureTransport {
public:
    struct Config {
        std::shared_ptr<const dtls::Certificate> certificate;
        std::uint16_t replay_window = 128;
        std::uint32_t sctp_max_receive_buffer = 1024 * 1024;
        std::uint16_t remote_sctp_port = 5000;
    };
    struct Callbacks {
        std::function<void(SecureState)> state;
        // A channel became open: one this side added, or one the peer opened (remote).
        std::function<void(std::shared_ptr<DataChannel>, bool remote)> channel_open;
    };
    SecureTransport(Config config, std::shared_ptr<MediaPlane> plane, Callbacks callbacks);

    // After negotiation, once ICE has a path. Without `data` no association is started; sends on it honour
    // the peer's a=max-message-size (0: any size).
    Result<void> start(dtls::Role role, dtls::Fingerprint remote, bool data, std::uint32_t peer_max_message_size,
                       Instant now);
    void handle_packet(std::span<const std::uint8_t> datagram, Instant now);
    void handle_timeout(Instant now);
    std::optional<Instant> poll_timeout() const;
    std::optional<std::vector<std::uint8_t>> poll_transmit();

    // Where every channel's sends go (the owner's serialised way back into this transport).
    void set_channel_transport(std::shared_ptr<DataChannelTransport> transport) { channel_transport_ = std::move(transport); }
    // A channel this side creates; it opens when the association is up.
    void add_channel(std::shared_ptr<DataChannel> channel);
    Result<void> send(std::uint16_t stream, bool is_string, std::span<const std::uint8_t> data);
    void close_channel(std::uint16_t stream);
    void close();

    SecureState state() const { return state_; }
    // Why the state is Failed: DTLS failed, or the association under the channels did.
    const std::optional<Error>& failure() const { return failure_; }
    std::size_t buffered_amount(std::uint16_t stream) const;

private:
    void set_state(SecureState state);
    void set_failed(Error error);
    void on_connected(const dtls::Connected& connected, Instant now);
    void handle_media(std::span<const std::uint8_t> datagram, Instant now);
    void drain_channel_events();
    void open_pending_channels();
    void sync_buffered();

    Config config_;
    std::shared_ptr<MediaPlane> plane_;
    Callbacks callbacks_;
    std::optional<dtls::Transport> dtls_;
    std::optional<srtp::Session> srtp_;
    std::optional<datachannel::Endpoint> endpoint_;
    bool data_ = false;
    SecureState state_ = SecureState::New;
    std::optional<Error> failure_;
    std::shared_ptr<DataChannelTransport> channel_transport_;
    std::vector<std::shared_ptr<DataChannel>> pending_;
    std::map<std::uint16_t, std::shared_ptr<DataChannel>> channels_;
    std::set<std::uint16_t> incoming_;  // opened by the peer, announced once open
    std::vector<std::vector<std::uint8_t>> media_out_;
};

// Sends of a channel go to the secure transport its owner serialises; `wake` tells the owner to pump.
class ChannelSender final : public DataChannelTransport {
public:
    using Locked = std::function<void(const std::function<void(SecureTransport&)>&)>;
    explicit ChannelSender(Locked with_transport) : with_transport_(std::move(with_transport)) {}
    Result<void> send(std::uint16_t stream, bool is_string, std::span<const std::uint8_t> data) override;
    void close(std::uint16_t stream) override;

private:
    Locked with_transport_;
};

}  // namespace quillmarsh::rtc::peer_connection
