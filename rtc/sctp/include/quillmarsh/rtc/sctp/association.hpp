#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/common/time.hpp"
#include "quillmarsh/rtc/sctp/packet.hpp"

namespace quillmarsh::rtc::sctp {

using StreamId = std::uint16_t;
using Ppid = std::uint32_t;

// Which end of the DTLS transport this association runs on; it names the side in log lines.
enum class Side { Client, Server };

struct AssociationConfig {
    Side side = Side::Client;
    std::uint16_t local_port = 5000;
    std::uint16_t remote_port = 5000;
    // Also the window advertised while nothing is held.
    std::uint32_t max_receive_buffer = 1024 * 1024;
    // Largest SCTP packet; what the DTLS record around it adds must still fit the path.
    std::size_t mtu = 1140;
    std::uint16_t streams = 1024;
    // Largest message we take in (the a=max-message-size we advertise), and send() at most. What the peer
    // holds in reassembly is capped at max_receive_buffer plus this; past it the association aborts.
    std::size_t max_message_size = 256 * 1024;
    // The peer's a=max-message-size, which send() honours too; 0: the peer takes any size (RFC 8841).
    std::size_t peer_max_message_size = 0;
    // Bytes send() lets wait on one stream; past it send() refuses instead of growing without bound.
    std::size_t max_stream_send_buffer = 16 * 1024 * 1024;
    Duration rto_initial = std::chrono::seconds(1);
    Duration rto_min = std::chrono::milliseconds(200);
    Duration rto_max = std::chrono::seconds(10);
    Duration delayed_ack = std::chrono::milliseconds(200);
    int max_init_retransmits = 8;
    // Consecutive retransmission timeouts after which the association is given up.
    int max_retransmits = 10;
    // Our first TSN; random when unset.
    std::optional<std::uint32_t> initial_tsn;
};

struct SendOptions {
    bool unordered = false;
    // Partial reliability (RFC 3758): give a message up after this many retransmissions...
    std::optional<std::uint16_t> max_retransmits;
    // ...or once it has waited this long since send() (counted from the last time handed in).
    std::optional<Duration> max_lifetime;
};

struct Connected {};
struct Message {
    StreamId stream = 0;
    Ppid ppid = 0;
    bool unordered = false;
    Bytes data;
};
// The peer reset its outgoing streams: our inbound streams of these ids start over.
struct IncomingStreamsReset {
    std::vector<StreamId> streams;
};
// Our reset request for these outgoing streams was performed by the peer.
struct OutgoingStreamsReset {
    std::vector<StreamId> streams;
};
struct Closed {
    std::optional<Error> error;  // none for a graceful shutdown
};
using AssociationEvent = std::variant<Connected, Message, IncomingStreamsReset, OutgoingStreamsReset, Closed>;

enum class AssociationState { Closed, CookieWait, CookieEchoed, Established, ShutdownPending, ShutdownSent,
                              ShutdownReceived, ShutdownAckSent };

struct AssociationStats {
    std::uint64_t packets_sent = 0;
    std::uint64_t packets_received = 0;
    std::uint64_t data_chunks_sent = 0;
    std::uint64_t data_chunks_received = 0;
    std::uint64_t retransmissions = 0;
    std::uint64_t fast_retransmits = 0;         // chunks marked by gap reports
    std::uint64_t retransmission_timeouts = 0;  // T3 expiries
    std::uint64_t abandoned_messages = 0;
    std::uint64_t refused_messages = 0;  // reassembled past max_message_size, never delivered
    std::uint32_t cwnd = 0;
    std::uint32_t ssthresh = 0;
    std::uint32_t peer_rwnd = 0;
    Duration srtt{};
};

// An SCTP association for WebRTC data channels (RFC 4960 over DTLS, RFC 8831), sans I/O.
class Association {
public:
    explicit Association(AssociationConfig config);
    Association(Association&&) noexcept;
    Association& operator=(Association&&) noexcept;
    ~Association();

    // Sends INIT; both ends of a WebRTC association may do so at the same time.
    void connect(Instant now);
    void handle_packet(std::span<const std::uint8_t> packet, Instant now);
    void handle_timeout(Instant now);
    std::optional<Instant> poll_timeout() const;
    std::optional<Bytes> poll_transmit();
    // Messages come out here as the application reads them; until then they hold receive window.
    // Connected comes before any message, and a stream's reset after the messages sent before it.
    std::optional<AssociationEvent> poll_event();

    Result<void> send(StreamId stream, Ppid ppid, std::span<const std::uint8_t> data, SendOptions options = {});
    // Bytes given to send() on this stream and not yet handed to the network.
    std::size_t buffered_amount(StreamId stream) const;
    // Asks the peer to reset these outgoing streams once everything queued on them has left.
    void reset_streams(std::span<const StreamId> streams);
    // Graceful SHUTDOWN once all data is acknowledged.
    void shutdown();
    void abort();

    AssociationState state() const;
    AssociationStats stats() const;
    // Streams we may send on: our setting, lowered to the peer's inbound streams once connected.
    std::uint16_t outbound_streams() const;

    struct Impl;  // the send and receive halves reach it

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillmarsh::rtc::sctp
