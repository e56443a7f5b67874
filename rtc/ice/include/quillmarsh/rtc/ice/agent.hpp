#pragma once

// The ICE agent (RFC 8445) with trickle, restart and consent freshness (RFC 7675). Sans-I/O: the
// caller owns the sockets and the clock; packets and time go in, datagrams, events and deadlines out.
//
//   Agent agent(config);                      // role, STUN/TURN servers, time-outs
//   agent.add_sockets(bound, now);            // gathering starts: CandidateGathered events
//   agent.set_remote_credentials(...); agent.add_remote_candidate(...);   // trickled, any time
//   on a datagram:  agent.handle_packet(socket, from, bytes, now);
//   at the deadline: agent.handle_timeout(now);  next one: agent.poll_timeout()
//   after each call: drain poll_transmit() onto the sockets and poll_event() into the application.
//   A remote ufrag that changes means the peer restarted: call restart(), then set the new credentials.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/rtc/ice/candidate.hpp"
#include "quillmarsh/rtc/mdns/resolver.hpp"
#include "quillmarsh/rtc/net/address.hpp"
#include "quillmarsh/rtc/net/time.hpp"
#include "quillmarsh/rtc/stun/message.hpp"
#include "quillmarsh/rtc/turn/client.hpp"

namespace quillmarsh::rtc::ice {

using stun::ByteView;
using stun::Bytes;
using namespace std::chrono_literals;

// The caller's name for one of its UDP sockets.
using SocketId = std::uint32_t;

struct Credentials {
    std::string ufrag;
    std::string pwd;
    // 8 and 24 characters of [A-Za-z0-9+/] from the system's random source.
    static Credentials random();
};

struct TurnServer {
    net::SocketAddress address;
    std::string username;
    std::string password;
    // The URL as configured; relay candidates of this server report it in their statistics.
    std::string url;
};

struct AgentConfig {
    bool controlling = false;
    std::vector<net::SocketAddress> stun_servers;
    std::vector<TurnServer> turn_servers;
    // Servers the caller is still looking up by name: gathering stays open until each has come in
    // through add_servers, so a name that never answers holds back only the end of gathering.
    std::size_t servers_to_come = 0;
    Duration check_interval = 50ms;  // Ta: one connectivity check per interval
    Duration keepalive_interval = 2s;
    Duration disconnected_timeout = 5s;
    Duration failed_timeout = 25s;  // below the 30 s consent lifetime
    // How long the controlling agent waits for better pairs before nominating one of this type.
    Duration host_acceptance_wait = 0ms;
    Duration srflx_acceptance_wait = 500ms;
    Duration prflx_acceptance_wait = 1000ms;
    Duration relay_acceptance_wait = 2000ms;
    Duration mdns_timeout = mdns::kDefaultTimeout;
    net::SocketAddress mdns_destination = {net::IpAddress::v4({224, 0, 0, 251}), 5353};
    // Set by tests; otherwise random.
    std::optional<Credentials> credentials;
    std::optional<std::uint64_t> tie_breaker;
};

enum class State : std::uint8_t { New, Checking, Connected, Completed, Disconnected, Failed, Closed };
enum class GatheringState : std::uint8_t { New, Gathering, Complete };
std::string_view state_name(State state);

// One bound UDP socket: its id, local address and the addresses its host candidates carry.
struct LocalSocket {
    SocketId id = 0;
    net::SocketAddress local;
    std::vector<net::IpAddress> host_addresses;
};

struct Transmit {
    SocketId socket = 0;
    net::SocketAddress destination;
    Bytes bytes;
};

struct CandidateGathered {
    Candidate candidate;
};
struct GatheringComplete {};
struct StateChanged {
    State state;
};
struct SelectedPairChanged {
    Candidate local;
    Candidate remote;
};
struct DataReceived {
    Bytes bytes;
};
using Event = std::variant<CandidateGathered, GatheringComplete, StateChanged, SelectedPairChanged, DataReceived>;

enum class PairState : std::uint8_t { Waiting, InProgress, Succeeded, Failed };

struct CandidateStats {
    std::string id;
    Candidate candidate;
    // A relay candidate's TURN server URL as configured; empty for the other types.
    std::string url;
};

struct PairStats {
    std::string id;
    std::string local_id;
    std::string remote_id;
    PairState state = PairState::Waiting;
    bool nominated = false;
    std::uint64_t priority = 0;
    std::optional<Duration> current_round_trip_time;
    Duration total_round_trip_time{};
    std::uint64_t requests_sent = 0;
    std::uint64_t responses_received = 0;
    std::uint64_t bytes_sent = 0;
    std::uint64_t bytes_received = 0;
};

struct AgentStats {
    State state = State::New;
    std::vector<CandidateStats> local_candidates;
    std::vector<CandidateStats> remote_candidates;
    std::vector<PairStats> pairs;
    // Empty while no pair is selected.
    std::string selected_pair_id;
};

class Agent {
public:
    explicit Agent(AgentConfig config);
    ~Agent();
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    const Credentials& local_credentials() const;
    bool controlling() const;
    State state() const;

    // Gathers host, server-reflexive and relayed candidates on the sockets; gathering completes
    // when every socket's servers have answered or given up.
    void add_sockets(std::span<const LocalSocket> sockets, Instant now);
    void add_socket(const LocalSocket& socket, Instant now) { add_sockets(std::span(&socket, 1), now); }
    // What one looked-up server name stands for (possibly nothing), counted against servers_to_come:
    // every socket asks the new servers at once and their candidates trickle out as they answer.
    void add_servers(std::span<const net::SocketAddress> stun, std::span<const TurnServer> turn, Instant now);
    // The socket mDNS queries leave from; without one, ".local" candidates are refused.
    void set_mdns_socket(SocketId socket);

    void set_remote_credentials(Credentials remote, Instant now);
    // A trickled candidate; one whose ufrag (given, or in the line) is not the remote one is refused.
    Result<void> add_remote_candidate(const Candidate& candidate, std::optional<std::string_view> ufrag, Instant now);
    void end_of_remote_candidates(Instant now);

    // New local credentials, the remote side forgotten, candidates gathered again; returns the credentials.
    const Credentials& restart(Instant now);
    void close(Instant now);

    void handle_packet(SocketId socket, const net::SocketAddress& from, ByteView bytes, Instant now);
    void handle_timeout(Instant now);
    std::optional<Instant> poll_timeout() const;
    std::optional<Transmit> poll_transmit();
    std::optional<Event> poll_event();

    // Over the selected pair.
    Result<void> send(ByteView bytes, Instant now);
    AgentStats stats() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillmarsh::rtc::ice
