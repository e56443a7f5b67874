#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "quillmarsh/rtc/datachannel/dcep.hpp"
#include "quillmarsh/rtc/sctp/association.hpp"

namespace quillmarsh::rtc::datachannel {

using ChannelId = std::uint16_t;  // the SCTP stream the channel uses

struct ChannelOptions {
    std::string label;
    std::string protocol;
    bool ordered = true;
    std::optional<std::uint16_t> max_retransmits;
    std::optional<std::uint16_t> max_packet_lifetime_ms;
    // Set when both ends create the channel themselves on this id, without DATA_CHANNEL_OPEN.
    std::optional<ChannelId> negotiated_id;
};

enum class ChannelState { Connecting, Open, Closing, Closed };

struct ChannelInfo {
    ChannelId id = 0;
    ChannelOptions options;
    ChannelState state = ChannelState::Connecting;
    std::size_t buffered_amount_low_threshold = 0;
};

struct IncomingChannel {
    ChannelId id;
};
struct ChannelOpen {
    ChannelId id;
};
struct ChannelMessage {
    ChannelId id;
    bool binary = false;
    Bytes data;
};
struct ChannelClosing {
    ChannelId id;
};
struct ChannelClosed {
    ChannelId id;
};
struct ChannelError {
    ChannelId id;
    Error error;
};
struct BufferedAmountLow {
    ChannelId id;
};
// The association under every channel is gone.
struct TransportClosed {
    std::optional<Error> error;
};
using ChannelEvent = std::variant<IncomingChannel, ChannelOpen, ChannelMessage, ChannelClosing, ChannelClosed, ChannelError,
                                  BufferedAmountLow, TransportClosed>;

struct EndpointConfig {
    sctp::AssociationConfig association;
    // RFC 8832: the DTLS client takes even stream ids, the server odd ones.
    bool dtls_client = true;
};

// Data channels (RFC 8831, RFC 8832) over one SCTP association, sans I/O like the association.
class Endpoint {
public:
    explicit Endpoint(EndpointConfig config);

    void connect(Instant now);
    void handle_packet(std::span<const std::uint8_t> packet, Instant now);
    void handle_timeout(Instant now);
    std::optional<Instant> poll_timeout() const;
    std::optional<Bytes> poll_transmit();
    std::optional<ChannelEvent> poll_event();

    Result<ChannelId> create_channel(ChannelOptions options);
    // Queued in call order; each message goes out whole, never interleaved with another.
    Result<void> send_text(ChannelId id, std::string_view text);
    Result<void> send_binary(ChannelId id, std::span<const std::uint8_t> data);
    std::size_t buffered_amount(ChannelId id) const;
    void set_buffered_amount_low_threshold(ChannelId id, std::size_t threshold);
    // Resets the channel's stream; the channel is closed once the peer has reset its side too.
    void close_channel(ChannelId id);
    // Nullptr once the channel is closed.
    const ChannelInfo* channel(ChannelId id) const;

    const sctp::Association& association() const { return association_; }
    void shutdown() { association_.shutdown(); }
    void abort() { association_.abort(); }

private:
    struct Channel {
        ChannelInfo info;
        bool acked = true;           // false until DATA_CHANNEL_ACK for channels we opened in band
        bool open_sent = false;
        bool incoming_reset = false;
        bool outgoing_reset = false;
        std::size_t last_buffered = 0;
        Bytes partial;  // deprecated partial messages waiting for their last part
        bool partial_refused = false;  // the parts so far passed the maximum message size
    };

    Result<void> send(ChannelId id, Ppid ppid, std::span<const std::uint8_t> data);
    sctp::SendOptions send_options(const Channel& channel) const;
    void open_pending_channels();
    void handle_association_event(sctp::AssociationEvent event);
    void handle_message(sctp::Message message);
    bool take_partial(Channel& channel, ChannelId id, const Bytes& part);
    void handle_dcep(ChannelId id, std::span<const std::uint8_t> bytes);
    void close_if_done(ChannelId id);
    void check_buffered_amounts();
    std::optional<ChannelId> free_id() const;

    EndpointConfig config_;
    sctp::Association association_;
    bool connected_ = false;
    std::map<ChannelId, Channel> channels_;
    std::deque<ChannelEvent> events_;
};

}  // namespace quillmarsh::rtc::datachannel
