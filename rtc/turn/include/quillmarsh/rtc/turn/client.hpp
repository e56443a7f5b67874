#pragma once

// A TURN client over UDP (RFC 8656): allocation with long-term credentials, refreshes, permissions,
// channel bindings, send and data indications. Sans-I/O: every datagram goes to or comes from the server.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/rtc/net/address.hpp"
#include "quillmarsh/rtc/net/time.hpp"
#include "quillmarsh/rtc/stun/message.hpp"

namespace quillmarsh::rtc::turn {

using stun::ByteView;
using stun::Bytes;

struct ClientConfig {
    net::SocketAddress server;
    std::string username;
    std::string password;
    std::chrono::seconds lifetime{600};
};

struct Allocated {
    net::SocketAddress relayed;
    net::SocketAddress mapped;
};
struct AllocationFailed {
    Error error;
};
using Event = std::variant<Allocated, AllocationFailed>;

struct PeerData {
    net::SocketAddress peer;
    Bytes bytes;
};

// ChannelData messages start with 0b01 (RFC 8656 12.4, RFC 7983).
bool is_channel_data(ByteView packet);

class Client {
public:
    enum class State : std::uint8_t { Idle, Allocating, Allocated, Failed, Closed };

    explicit Client(ClientConfig config);

    const net::SocketAddress& server() const { return config_.server; }
    State state() const { return state_; }
    std::optional<net::SocketAddress> relayed_address() const { return relayed_; }

    void allocate(Instant now);
    // A datagram from the server; returns what a peer sent when it carried data.
    std::optional<PeerData> handle_packet(ByteView packet, Instant now);
    void handle_timeout(Instant now);
    std::optional<Instant> poll_timeout() const;
    // The next datagram for the server.
    std::optional<Bytes> poll_transmit();
    std::optional<Event> poll_event();

    // Relays `bytes` to `peer`: over its channel when bound, else as a send indication once the
    // permission exists; until then the datagram waits (a few at most).
    Result<void> send_to(const net::SocketAddress& peer, ByteView bytes, Instant now);
    // Binds a channel to `peer` so that later datagrams carry 4 bytes of overhead instead of 36.
    void bind_channel(const net::SocketAddress& peer, Instant now);
    // Deallocates (a refresh with lifetime 0) and stops.
    void close(Instant now);

private:
    enum class Kind : std::uint8_t { Allocate, Refresh, Permission, ChannelBind };
    struct Transaction {
        Kind kind;
        stun::Message request;
        net::SocketAddress peer;
        Instant next_send;
        Duration rto;
        int sends = 0;
        bool retried_auth = false;
    };
    struct Permission {
        bool granted = false;
        bool pending = false;
        Instant refresh_at;
        std::deque<std::pair<net::SocketAddress, Bytes>> queued;
    };
    struct Channel {
        std::uint16_t number = 0;
        bool bound = false;
        bool pending = false;
        Instant refresh_at;
    };

    void start(Kind kind, stun::Message request, const net::SocketAddress& peer, Instant now);
    void send_transaction(Transaction& t, Instant now);
    void authenticate(stun::Message& request) const;
    void on_response(const stun::Message& response, Instant now);
    void on_success(const Transaction& t, const stun::Message& response, Instant now);
    void on_failure(const Transaction& t, Error error, Instant now);
    void request_permission(const net::IpAddress& ip, Instant now);
    void request_channel(const net::SocketAddress& peer, Channel& channel, Instant now);
    void refresh(std::uint32_t lifetime, Instant now);
    void deliver(const net::SocketAddress& peer, ByteView bytes);

    ClientConfig config_;
    State state_ = State::Idle;
    std::optional<std::string> realm_;
    std::optional<std::string> nonce_;
    Bytes key_;
    std::optional<net::SocketAddress> relayed_;
    std::optional<Instant> refresh_at_;
    std::map<stun::TransactionId, Transaction> transactions_;
    std::map<net::IpAddress, Permission> permissions_;
    std::map<net::SocketAddress, Channel> channels_;
    std::uint16_t next_channel_ = 0x4000;
    std::deque<Bytes> transmits_;
    std::deque<Event> events_;
};

}  // namespace quillmarsh::rtc::turn
