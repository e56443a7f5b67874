#pragma once

// What the agent's source files share: its private types and the state behind Agent.

#include <deque>
#include <map>
#include <memory>
#include <random>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/rtc/common/timer.hpp"
#include "quillmarsh/rtc/ice/agent.hpp"

namespace quillmarsh::rtc::ice {
namespace agent_detail {

inline constexpr log::Target kLog{"quillmarsh_rtc::ice"};
inline constexpr log::Target kGatherLog{"quillmarsh_rtc::ice::gather"};

namespace attr = stun::attr;
using stun::Class;
using stun::Message;
using stun::Method;

// A check waits 250 ms for its answer, doubling to 2 s, and a pair fails after seven sends.
constexpr Timer::Backoff kCheckBackoff{250ms, 2s, 6};
constexpr Duration kGatherRto = 500ms;
constexpr int kMaxGatherSends = 3;
constexpr Duration kCheckMemory = 30s;  // answers later than this are not waited for
constexpr std::size_t kMaxRemoteCandidates = 512;

std::string random_ice_chars(std::size_t count);

std::uint64_t random_u64();

std::string foundation_for(CandidateType type, const net::IpAddress& base, const std::string& server);

// Where a local candidate sends from: a socket, directly or through one of its TURN allocations.
struct Path {
    SocketId socket = 0;
    std::optional<std::size_t> turn;
    bool operator==(const Path&) const = default;
};

struct LocalCandidate {
    std::string id;
    Candidate candidate;
    Path path;
    std::uint16_t local_preference = 0;
    bool pairable = true;  // srflx candidates are represented by their base
};

struct RemoteCandidate {
    std::string id;
    Candidate candidate;
    std::optional<net::SocketAddress> address;  // absent while an mDNS name resolves
};

struct Pair {
    std::string id;
    std::size_t local = 0;
    std::size_t remote = 0;
    PairState state = PairState::Waiting;
    bool nominated = false;
    bool nominate_on_success = false;
    bool nominating = false;
    Timer retransmit{kCheckBackoff};
    bool resend = false;  // its check went unanswered: due again at the next check slot
    Instant last_response{};
    std::optional<Duration> rtt;
    Duration total_rtt{};
    std::uint64_t requests_sent = 0;
    std::uint64_t responses_received = 0;
    std::uint64_t bytes_sent = 0;
    std::uint64_t bytes_received = 0;
};

struct Check {
    std::size_t pair = 0;
    Instant sent{};
    bool use_candidate = false;
};

struct ServerReflexiveQuery {
    SocketId socket = 0;
    net::SocketAddress server;
    stun::TransactionId transaction{};
    int sends = 0;
    Instant next_send{};
    Duration rto = kGatherRto;
    bool done = false;
};

struct Allocation {
    SocketId socket = 0;
    turn::Client client;
    std::optional<Candidate> candidate;
    bool done = false;
    std::string url;
};

Duration scaled(Duration d, double factor);

}  // namespace agent_detail

using namespace agent_detail;

struct Agent::Impl {
    AgentConfig config;
    Credentials local;
    std::optional<Credentials> remote;
    bool controlling;
    std::uint64_t tie_breaker;
    State state = State::New;
    GatheringState gathering = GatheringState::New;
    std::size_t servers_to_come;
    std::optional<SocketId> mdns_socket;
    mdns::Resolver resolver;
    bool remote_ended = false;

    std::vector<LocalSocket> sockets;
    std::vector<LocalCandidate> locals;
    std::vector<RemoteCandidate> remotes;
    std::vector<Pair> pairs;
    std::map<stun::TransactionId, Check> checks;
    std::deque<std::size_t> triggered;
    std::vector<ServerReflexiveQuery> queries;
    std::vector<std::unique_ptr<Allocation>> allocations;
    std::optional<std::size_t> selected;
    std::uint64_t next_local_id = 1;
    std::uint64_t next_remote_id = 1;
    std::uint16_t next_local_preference = 65535;

    Instant next_check_slot{};
    Instant last_timeout{};
    std::optional<Instant> checking_started;
    Instant next_keepalive{};
    std::minstd_rand jitter{static_cast<std::uint32_t>(random_u64())};

    std::deque<Transmit> transmits;
    std::deque<Event> events;

    explicit Impl(AgentConfig c)
        : config(std::move(c)),
          local(config.credentials.value_or(Credentials::random())),
          controlling(config.controlling),
          tie_breaker(config.tie_breaker.value_or(random_u64())),
          servers_to_come(config.servers_to_come),
          resolver(config.mdns_timeout) {}

    // ---- state (agent.cpp) ----
    void set_state(State next);
    bool closed() const { return state == State::Closed; }

    // ---- candidates (gathering.cpp) ----
    void announce(const Candidate& candidate);
    std::size_t add_local(Candidate candidate, Path path, std::uint16_t preference, bool pairable);
    void add_host_candidates(const LocalSocket& socket);
    net::SocketAddress socket_base(const LocalSocket& socket) const;
    // Host candidates at once, server-reflexive ones as the STUN servers answer.
    void gather_direct(const LocalSocket& socket, Instant now);
    void start_gathering(const LocalSocket& socket, Instant now);
    void query_stun(const LocalSocket& socket, const net::SocketAddress& server, Instant now);
    void allocate_turn(const LocalSocket& socket, const TurnServer& server, Instant now);
    void send_query(ServerReflexiveQuery& q, Instant now);
    const LocalSocket* find_socket(SocketId id) const;
    void on_server_reflexive(ServerReflexiveQuery& q, const net::SocketAddress& mapped);
    void on_allocated(std::size_t index, const turn::Allocated& allocated);
    void check_gathering_complete();

    // ---- remote side and pairs (checks.cpp) ----
    std::uint64_t pair_priority(const Pair& p) const;
    std::optional<std::size_t> find_pair(std::size_t local_index, const net::SocketAddress& remote_address) const;
    std::optional<std::size_t> add_pair(std::size_t l, std::size_t r);
    void pair_remote(std::size_t r);
    std::optional<std::size_t> local_for_path(const Path& path) const;

    // ---- sending (checks.cpp) ----
    void send_via(const Path& path, const net::SocketAddress& to, ByteView bytes, Instant now);
    void send_check(std::size_t index, bool use_candidate, Instant now);
    void trigger(std::size_t index);
    void respond(const Path& path, const net::SocketAddress& to, const Message& request, Instant now);
    void respond_error(const Path& path, const net::SocketAddress& to, const Message& request, int code,
                       std::string_view reason, bool sign, Instant now);

    // ---- selection (selection.cpp) ----
    void select(std::size_t index, Instant now);
    void update_completed();
    Duration acceptance_wait(CandidateType type) const;
    void maybe_nominate(Instant now);

    // ---- incoming (checks.cpp) ----
    void on_packet(const Path& path, const net::SocketAddress& from, ByteView bytes, Instant now);
    void on_data(const Path& path, const net::SocketAddress& from, ByteView bytes);
    void on_request(const Path& path, const net::SocketAddress& from, const Message& request, Instant now);
    std::optional<std::size_t> add_peer_reflexive(const net::SocketAddress& from, std::uint32_t priority);
    void switch_role();
    void on_response(const Path& path, const net::SocketAddress& from, const Message& response, Instant now);

    // ---- timers (selection.cpp) ----
    void on_timeout(Instant now);
    std::optional<std::size_t> next_check();
    void watch_selected(Instant now);
    void watch_checking(Instant now);
    std::optional<Instant> deadline() const;

    // ---- plumbing between the agent and its TURN clients and resolver (gathering.cpp) ----
    void collect(Instant now);
    void on_resolved(const mdns::Event& event, Instant);
};

}  // namespace quillmarsh::rtc::ice
