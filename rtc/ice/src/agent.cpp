#include "quillmarsh/rtc/ice/agent.hpp"

#include <algorithm>
#include <random>

#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/common/log.hpp"

namespace quillmarsh::rtc::ice {
namespace {

inline constexpr log::Target kLog{"quillmarsh_rtc::ice"};
inline constexpr log::Target kGatherLog{"quillmarsh_rtc::ice::gather"};

namespace attr = stun::attr;
using stun::Class;
using stun::Message;
using stun::Method;

constexpr Duration kCheckRto = 250ms;
constexpr Duration kMaxCheckRto = 2s;
constexpr int kMaxCheckSends = 7;
constexpr Duration kGatherRto = 500ms;
constexpr int kMaxGatherSends = 3;
constexpr Duration kCheckMemory = 30s;  // answers later than this are not waited for
constexpr std::size_t kMaxRemoteCandidates = 512;

std::string random_ice_chars(std::size_t count) {
    static constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto bytes = crypto::random_bytes(count);
    std::string out;
    for (auto b : bytes) out += kChars[b % kChars.size()];
    return out;
}

std::uint64_t random_u64() {
    std::uint64_t v = 0;
    crypto::random_bytes(std::span(reinterpret_cast<std::uint8_t*>(&v), sizeof v));
    return v;
}

std::string foundation_for(CandidateType type, const net::IpAddress& base, const std::string& server) {
    auto text = fmt::format("{}|{}|{}", type_name(type), base.to_string(), server);
    return std::to_string(stun::crc32(crypto::as_bytes(text)));
}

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
    int sends = 0;
    Instant next_check{};
    Duration rto = kCheckRto;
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
};

Duration scaled(Duration d, double factor) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double, Duration::period>(d.count() * factor));
}

}  // namespace

Credentials Credentials::random() { return {random_ice_chars(8), random_ice_chars(24)}; }

std::string_view state_name(State state) {
    switch (state) {
        case State::New: return "new";
        case State::Checking: return "checking";
        case State::Connected: return "connected";
        case State::Completed: return "completed";
        case State::Disconnected: return "disconnected";
        case State::Failed: return "failed";
        case State::Closed: return "closed";
    }
    return "new";
}

struct Agent::Impl {
    AgentConfig config;
    Credentials local;
    std::optional<Credentials> remote;
    bool controlling;
    std::uint64_t tie_breaker;
    State state = State::New;
    GatheringState gathering = GatheringState::New;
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
          resolver(config.mdns_timeout) {}

    // ---- state ----

    void set_state(State next) {
        if (state == next) return;
        log::debug(kLog, "ice state {} -> {}", state_name(state), state_name(next));
        state = next;
        events.push_back(StateChanged{next});
    }

    bool closed() const { return state == State::Closed; }

    // ---- candidates ----

    std::uint64_t pair_priority(const Pair& p) const {
        std::uint64_t l = locals[p.local].candidate.priority;
        std::uint64_t r = remotes[p.remote].candidate.priority;
        std::uint64_t g = controlling ? l : r;
        std::uint64_t d = controlling ? r : l;
        return (std::min(g, d) << 32) + 2 * std::max(g, d) + (g > d ? 1 : 0);
    }

    void announce(const Candidate& candidate) {
        log::debug(kGatherLog, "gathered {}", candidate.to_sdp());
        events.push_back(CandidateGathered{candidate});
    }

    std::size_t add_local(Candidate candidate, Path path, std::uint16_t preference, bool pairable) {
        locals.push_back({fmt::format("L{}", next_local_id++), candidate, path, preference, pairable});
        announce(candidate);
        std::size_t index = locals.size() - 1;
        if (pairable)
            for (std::size_t r = 0; r < remotes.size(); ++r) add_pair(index, r);
        return index;
    }

    void add_host_candidates(const LocalSocket& socket) {
        for (const auto& ip : socket.host_addresses) {
            auto pref = next_local_preference--;
            Candidate c;
            c.type = CandidateType::Host;
            c.foundation = foundation_for(c.type, ip, "");
            c.address = ip.to_string();
            c.port = socket.local.port;
            c.priority = candidate_priority(c.type, pref, 1);
            add_local(std::move(c), Path{socket.id, std::nullopt}, pref, true);
        }
    }

    net::SocketAddress socket_base(const LocalSocket& socket) const {
        if (!socket.host_addresses.empty()) return {socket.host_addresses.front(), socket.local.port};
        return socket.local;
    }

    // Host candidates at once, server-reflexive ones as the STUN servers answer.
    void gather_direct(const LocalSocket& socket, Instant now) {
        gathering = GatheringState::Gathering;
        add_host_candidates(socket);
        for (const auto& server : config.stun_servers) {
            if (server.family() != socket.local.family()) continue;
            ServerReflexiveQuery q{socket.id, server};
            send_query(q, now);
            queries.push_back(q);
        }
    }

    void start_gathering(const LocalSocket& socket, Instant now) {
        gather_direct(socket, now);
        for (const auto& server : config.turn_servers) {
            if (server.address.family() != socket.local.family()) continue;
            auto a = std::make_unique<Allocation>(
                Allocation{socket.id, turn::Client({server.address, server.username, server.password}), std::nullopt});
            a->client.allocate(now);
            allocations.push_back(std::move(a));
        }
    }

    void send_query(ServerReflexiveQuery& q, Instant now) {
        auto request = Message::request(Method::Binding);
        q.transaction = request.transaction_id();
        transmits.push_back({q.socket, q.server, request.encode(std::nullopt, true)});
        ++q.sends;
        q.next_send = now + q.rto;
        q.rto *= 2;
    }

    const LocalSocket* find_socket(SocketId id) const {
        for (const auto& s : sockets)
            if (s.id == id) return &s;
        return nullptr;
    }

    void on_server_reflexive(ServerReflexiveQuery& q, const net::SocketAddress& mapped) {
        q.done = true;
        const auto* socket = find_socket(q.socket);
        if (!socket) return;
        auto base = socket_base(*socket);
        for (const auto& l : locals)
            if (l.candidate.type == CandidateType::ServerReflexive && l.path.socket == q.socket &&
                l.candidate.socket_address() == mapped)
                return;
        auto pref = next_local_preference--;
        Candidate c;
        c.type = CandidateType::ServerReflexive;
        c.foundation = foundation_for(c.type, base.ip, q.server.to_string());
        c.address = mapped.ip.to_string();
        c.port = mapped.port;
        c.priority = candidate_priority(c.type, pref, 1);
        c.related_address = base.ip.to_string();
        c.related_port = base.port;
        add_local(std::move(c), Path{q.socket, std::nullopt}, pref, false);
    }

    void on_allocated(std::size_t index, const turn::Allocated& allocated) {
        auto& a = *allocations[index];
        a.done = true;
        auto pref = next_local_preference--;
        Candidate c;
        c.type = CandidateType::Relay;
        c.foundation = foundation_for(c.type, allocated.relayed.ip, a.client.server().to_string());
        c.address = allocated.relayed.ip.to_string();
        c.port = allocated.relayed.port;
        c.priority = candidate_priority(c.type, pref, 1);
        c.related_address = allocated.mapped.ip.to_string();
        c.related_port = allocated.mapped.port;
        a.candidate = c;
        add_local(std::move(c), Path{a.socket, index}, pref, true);
    }

    void check_gathering_complete() {
        if (gathering != GatheringState::Gathering) return;
        for (const auto& q : queries)
            if (!q.done) return;
        for (const auto& a : allocations)
            if (!a->done) return;
        gathering = GatheringState::Complete;
        log::debug(kGatherLog, "gathering complete");
        events.push_back(GatheringComplete{});
        update_completed();
    }

    // ---- remote side and pairs ----

    std::optional<std::size_t> find_pair(std::size_t local_index, const net::SocketAddress& remote_address) const {
        const auto& path = locals[local_index].path;
        for (std::size_t i = 0; i < pairs.size(); ++i)
            if (locals[pairs[i].local].path == path && remotes[pairs[i].remote].address == remote_address) return i;
        return std::nullopt;
    }

    std::optional<std::size_t> add_pair(std::size_t l, std::size_t r) {
        const auto& local_c = locals[l];
        const auto& remote_c = remotes[r];
        if (!local_c.pairable || !remote_c.address || remote_c.candidate.component != local_c.candidate.component)
            return std::nullopt;
        auto local_address = local_c.candidate.socket_address();
        if (!local_address || local_address->family() != remote_c.address->family()) return std::nullopt;
        // One pair per sending path and remote address: candidates that share a wildcard socket are redundant.
        if (auto existing = find_pair(l, *remote_c.address)) return existing;
        Pair p;
        p.id = fmt::format("CP{}_{}", local_c.id, remote_c.id);
        p.local = l;
        p.remote = r;
        pairs.push_back(p);
        return pairs.size() - 1;
    }

    void pair_remote(std::size_t r) {
        for (std::size_t l = 0; l < locals.size(); ++l) add_pair(l, r);
    }

    std::optional<std::size_t> local_for_path(const Path& path) const {
        for (std::size_t i = 0; i < locals.size(); ++i)
            if (locals[i].pairable && locals[i].path == path) return i;
        return std::nullopt;
    }

    // ---- sending ----

    void send_via(const Path& path, const net::SocketAddress& to, ByteView bytes, Instant now) {
        if (path.turn) {
            auto sent = allocations[*path.turn]->client.send_to(to, bytes, now);
            if (!sent) log::debug(kLog, "could not relay to {}: {}", to, sent.error());
            return;
        }
        transmits.push_back({path.socket, to, Bytes(bytes.begin(), bytes.end())});
    }

    void send_check(std::size_t index, bool use_candidate, Instant now) {
        if (!remote) return;
        auto& p = pairs[index];
        const auto& l = locals[p.local];
        auto request = Message::request(Method::Binding);
        request.add_text(attr::kUsername, fmt::format("{}:{}", remote->ufrag, local.ufrag))
            .add_u32(attr::kPriority, candidate_priority(CandidateType::PeerReflexive, l.local_preference, 1))
            .add_u64(controlling ? attr::kIceControlling : attr::kIceControlled, tie_breaker);
        if (use_candidate) request.add_flag(attr::kUseCandidate);
        auto bytes = request.encode(crypto::as_bytes(remote->pwd), true);
        checks[request.transaction_id()] = Check{index, now, use_candidate};
        send_via(l.path, *remotes[p.remote].address, bytes, now);
        ++p.requests_sent;
        ++p.sends;
        if (p.state == PairState::Waiting) p.state = PairState::InProgress;
        p.next_check = now + p.rto;
        p.rto = std::min(p.rto * 2, kMaxCheckRto);
        if (!checking_started) checking_started = now;
        if (!selected) set_state(State::Checking);
    }

    void trigger(std::size_t index) {
        auto& p = pairs[index];
        if (p.state == PairState::Failed) {
            p.state = PairState::Waiting;
            p.sends = 0;
            p.rto = kCheckRto;
        }
        if (std::find(triggered.begin(), triggered.end(), index) == triggered.end()) triggered.push_back(index);
    }

    void respond(const Path& path, const net::SocketAddress& to, const Message& request, Instant now) {
        auto response = Message::response_to(request, Class::Success);
        response.add_xor_address(attr::kXorMappedAddress, to);
        send_via(path, to, response.encode(crypto::as_bytes(local.pwd), true), now);
    }

    void respond_error(const Path& path, const net::SocketAddress& to, const Message& request, int code,
                       std::string_view reason, bool sign, Instant now) {
        auto response = Message::response_to(request, Class::Error);
        response.add_error(code, reason);
        auto bytes = sign ? response.encode(crypto::as_bytes(local.pwd), true) : response.encode(std::nullopt, true);
        send_via(path, to, bytes, now);
    }

    // ---- selection ----

    void select(std::size_t index, Instant now) {
        auto& p = pairs[index];
        p.nominated = true;
        if (selected == index) return;
        if (selected && pair_priority(pairs[*selected]) > pair_priority(p) && state != State::Disconnected) return;
        selected = index;
        p.last_response = now;
        const auto& l = locals[p.local];
        log::debug(kLog, "selected pair {} {} -> {}", p.id, l.candidate.to_sdp(), remotes[p.remote].candidate.to_sdp());
        events.push_back(SelectedPairChanged{l.candidate, remotes[p.remote].candidate});
        if (l.path.turn) allocations[*l.path.turn]->client.bind_channel(*remotes[p.remote].address, now);
        next_keepalive = now + config.keepalive_interval;
        set_state(State::Connected);
        update_completed();
    }

    void update_completed() {
        if (state == State::Connected && selected && remote_ended && gathering == GatheringState::Complete)
            set_state(State::Completed);
    }

    Duration acceptance_wait(CandidateType type) const {
        switch (type) {
            case CandidateType::Host: return config.host_acceptance_wait;
            case CandidateType::ServerReflexive: return config.srflx_acceptance_wait;
            case CandidateType::PeerReflexive: return config.prflx_acceptance_wait;
            case CandidateType::Relay: return config.relay_acceptance_wait;
        }
        return config.relay_acceptance_wait;
    }

    void maybe_nominate(Instant now) {
        if (!controlling || selected || !checking_started) return;
        for (const auto& p : pairs)
            if (p.nominating) return;
        std::optional<std::size_t> best;
        for (std::size_t i = 0; i < pairs.size(); ++i)
            if (pairs[i].state == PairState::Succeeded && (!best || pair_priority(pairs[i]) > pair_priority(pairs[*best])))
                best = i;
        if (!best) return;
        bool better_pending = false;
        for (const auto& p : pairs)
            if ((p.state == PairState::Waiting || p.state == PairState::InProgress) &&
                pair_priority(p) > pair_priority(pairs[*best]))
                better_pending = true;
        auto wait = std::max(acceptance_wait(locals[pairs[*best].local].candidate.type),
                             acceptance_wait(remotes[pairs[*best].remote].candidate.type));
        // Until the wait is over, a better pair may still succeed or still trickle in.
        if (now < *checking_started + wait && (better_pending || !remote_ended)) return;
        // The pair already answered, so its nomination is not new traffic that pacing must spread out.
        pairs[*best].nominating = true;
        send_check(*best, true, now);
    }

    // ---- incoming ----

    void on_packet(const Path& path, const net::SocketAddress& from, ByteView bytes, Instant now) {
        if (!stun::looks_like_stun(bytes)) return on_data(path, from, bytes);
        auto message = Message::parse(bytes);
        if (!message || message->method() != Method::Binding) return;
        if (message->cls() == Class::Request) return on_request(path, from, *message, now);
        if (message->cls() == Class::Success || message->cls() == Class::Error) on_response(path, from, *message, now);
    }

    void on_data(const Path& path, const net::SocketAddress& from, ByteView bytes) {
        auto l = local_for_path(path);
        if (!l) return;
        auto index = find_pair(*l, from);
        if (!index || pairs[*index].state != PairState::Succeeded) return;
        pairs[*index].bytes_received += bytes.size();
        events.push_back(DataReceived{Bytes(bytes.begin(), bytes.end())});
    }

    void on_request(const Path& path, const net::SocketAddress& from, const Message& request, Instant now) {
        auto username = request.text(attr::kUsername);
        if (!username) return respond_error(path, from, request, stun::error_code::kBadRequest, "Bad Request", false, now);
        auto expected_prefix = local.ufrag + ":";
        if (!username->starts_with(expected_prefix) || !request.verify_integrity(crypto::as_bytes(local.pwd)))
            return respond_error(path, from, request, stun::error_code::kUnauthorized, "Unauthorized", false, now);
        if (remote && username->substr(expected_prefix.size()) != remote->ufrag) return;

        auto their_controlling = request.u64(attr::kIceControlling);
        auto their_controlled = request.u64(attr::kIceControlled);
        if (controlling && their_controlling) {
            if (tie_breaker >= *their_controlling)
                return respond_error(path, from, request, stun::error_code::kRoleConflict, "Role Conflict", true, now);
            switch_role();
        } else if (!controlling && their_controlled) {
            if (tie_breaker >= *their_controlled) switch_role();
            else return respond_error(path, from, request, stun::error_code::kRoleConflict, "Role Conflict", true, now);
        }
        static constexpr std::uint16_t kKnown[] = {attr::kUsername, attr::kMessageIntegrity, attr::kPriority,
                                                   attr::kUseCandidate};
        if (auto unknown = request.unknown_required(kKnown); !unknown.empty()) {
            auto response = Message::response_to(request, Class::Error);
            response.add_error(stun::error_code::kUnknownAttribute, "Unknown Attribute").add_unknown_attributes(unknown);
            return send_via(path, from, response.encode(crypto::as_bytes(local.pwd), true), now);
        }
        respond(path, from, request, now);

        auto l = local_for_path(path);
        if (!l) return;
        auto index = find_pair(*l, from);
        if (!index) {
            auto r = add_peer_reflexive(from, request.u32(attr::kPriority).value_or(0));
            if (!r) return;
            index = add_pair(*l, *r);
            if (!index) return;
        }
        auto& p = pairs[*index];
        if (p.state != PairState::Succeeded) trigger(*index);
        if (!controlling && request.has(attr::kUseCandidate)) {
            if (p.state == PairState::Succeeded) select(*index, now);
            else p.nominate_on_success = true;
        }
    }

    std::optional<std::size_t> add_peer_reflexive(const net::SocketAddress& from, std::uint32_t priority) {
        if (remotes.size() >= kMaxRemoteCandidates) return std::nullopt;
        Candidate c;
        c.type = CandidateType::PeerReflexive;
        c.foundation = std::to_string(random_u64() % 1000000000);
        c.address = from.ip.to_string();
        c.port = from.port;
        c.priority = priority;
        remotes.push_back({fmt::format("R{}", next_remote_id++), c, from});
        log::debug(kLog, "peer-reflexive remote candidate {}", from);
        return remotes.size() - 1;
    }

    void switch_role() {
        controlling = !controlling;
        log::debug(kLog, "role conflict: now {}", controlling ? "controlling" : "controlled");
    }

    void on_response(const Path& path, const net::SocketAddress& from, const Message& response, Instant now) {
        auto it = checks.find(response.transaction_id());
        if (it == checks.end()) return;
        Check check = it->second;
        auto& p = pairs[check.pair];
        if (locals[p.local].path != path || remotes[p.remote].address != from) return;
        if (!remote || !response.verify_integrity(crypto::as_bytes(remote->pwd))) return;
        checks.erase(it);
        if (response.cls() == Class::Error) {
            auto error = response.error();
            if (error && error->code == stun::error_code::kRoleConflict) {
                switch_role();
                trigger(check.pair);
                return;
            }
            p.state = PairState::Failed;
            return;
        }
        auto rtt = now - check.sent;
        p.rtt = rtt;
        p.total_rtt += rtt;
        ++p.responses_received;
        p.last_response = now;
        p.sends = 0;
        p.rto = kCheckRto;
        p.state = PairState::Succeeded;
        if (selected == check.pair && state == State::Disconnected) set_state(State::Connected);
        if ((controlling && check.use_candidate) || (!controlling && p.nominate_on_success)) {
            p.nominating = false;
            select(check.pair, now);
        }
        maybe_nominate(now);
    }

    // ---- timers ----

    void on_timeout(Instant now) {
        for (auto& q : queries) {
            if (q.done || q.next_send > now) continue;
            if (q.sends >= kMaxGatherSends) {
                q.done = true;
                log::debug(kGatherLog, "no answer from STUN server {}", q.server);
            } else {
                send_query(q, now);
            }
        }
        for (auto& a : allocations) a->client.handle_timeout(now);
        resolver.handle_timeout(now);
        last_timeout = now;
        std::erase_if(checks, [&](const auto& entry) { return now - entry.second.sent > kCheckMemory; });
        if (closed() || state == State::Failed || !remote) return;

        for (std::size_t i = 0; i < pairs.size(); ++i) {
            auto& p = pairs[i];
            if (p.next_check > now || !(p.state == PairState::InProgress || p.nominating)) continue;
            if (p.sends >= kMaxCheckSends) {
                p.state = PairState::Failed;
                p.nominating = false;
            } else if (p.nominating) {
                trigger(i);
            }
        }
        maybe_nominate(now);
        if (now >= next_check_slot) {
            if (auto next = next_check(now)) {
                bool nominate = controlling && pairs[*next].nominating;
                send_check(*next, nominate, now);
                next_check_slot = now + config.check_interval;
            }
        }
        watch_selected(now);
        watch_checking(now);
    }

    std::optional<std::size_t> next_check(Instant now) {
        while (!triggered.empty()) {
            auto index = triggered.front();
            triggered.pop_front();
            if (index < pairs.size() && (pairs[index].state != PairState::Succeeded || pairs[index].nominating)) return index;
        }
        if (selected) return std::nullopt;
        std::optional<std::size_t> best;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const auto& p = pairs[i];
            bool due = p.state == PairState::Waiting || (p.state == PairState::InProgress && p.next_check <= now);
            if (due && p.sends < kMaxCheckSends && (!best || pair_priority(p) > pair_priority(pairs[*best]))) best = i;
        }
        return best;
    }

    void watch_selected(Instant now) {
        if (!selected || state == State::Failed) return;
        auto& p = pairs[*selected];
        if (now >= next_keepalive) {
            send_check(*selected, false, now);
            std::uniform_real_distribution<double> spread(0.8, 1.2);
            next_keepalive = now + scaled(config.keepalive_interval, spread(jitter));
        }
        auto silent = now - p.last_response;
        if (silent >= config.failed_timeout) {
            log::debug(kLog, "consent lost on {}", p.id);
            set_state(State::Failed);
        } else if (silent >= config.disconnected_timeout) {
            set_state(State::Disconnected);
        }
    }

    void watch_checking(Instant now) {
        if (selected || state != State::Checking || !checking_started) return;
        bool all_failed = !pairs.empty();
        for (const auto& p : pairs) all_failed = all_failed && p.state == PairState::Failed;
        bool exhausted = all_failed && remote_ended && gathering == GatheringState::Complete;
        if (exhausted || now - *checking_started >= config.failed_timeout) set_state(State::Failed);
    }

    std::optional<Instant> deadline() const {
        std::optional<Instant> next;
        auto consider = [&](std::optional<Instant> t) {
            if (t && (!next || *t < *next)) next = t;
        };
        for (const auto& q : queries)
            if (!q.done) consider(q.next_send);
        for (const auto& a : allocations) consider(a->client.poll_timeout());
        consider(resolver.poll_timeout());
        if (closed() || state == State::Failed || !remote) return next;
        bool checks_due = !triggered.empty();
        for (const auto& p : pairs) {
            if (p.state == PairState::Waiting && !selected) checks_due = true;
            if (p.state == PairState::InProgress || p.nominating) consider(std::max(p.next_check, next_check_slot));
        }
        if (checks_due) consider(next_check_slot);
        if (controlling && !selected && checking_started) {
            for (auto wait : {config.srflx_acceptance_wait, config.prflx_acceptance_wait, config.relay_acceptance_wait})
                if (*checking_started + wait > last_timeout) consider(*checking_started + wait);
        }
        if (selected && state != State::Failed) {
            const auto& p = pairs[*selected];
            consider(next_keepalive);
            consider(p.last_response + (state == State::Disconnected ? config.failed_timeout : config.disconnected_timeout));
        }
        if (!selected && state == State::Checking && checking_started) consider(*checking_started + config.failed_timeout);
        return next;
    }

    // ---- plumbing between the agent and its TURN clients and resolver ----

    void collect(Instant now) {
        for (std::size_t i = 0; i < allocations.size(); ++i) {
            auto& a = *allocations[i];
            while (auto bytes = a.client.poll_transmit()) transmits.push_back({a.socket, a.client.server(), std::move(*bytes)});
            while (auto event = a.client.poll_event()) {
                if (auto* ok = std::get_if<turn::Allocated>(&*event)) {
                    on_allocated(i, *ok);
                } else {
                    a.done = true;
                    log::debug(kGatherLog, "{}", std::get<turn::AllocationFailed>(*event).error);
                }
            }
        }
        if (mdns_socket)
            while (auto bytes = resolver.poll_transmit()) transmits.push_back({*mdns_socket, config.mdns_destination, std::move(*bytes)});
        while (auto event = resolver.poll_event()) on_resolved(*event, now);
        check_gathering_complete();
    }

    void on_resolved(const mdns::Event& event, Instant) {
        if (const auto* ok = std::get_if<mdns::Resolved>(&event)) {
            for (std::size_t r = 0; r < remotes.size(); ++r) {
                auto& rc = remotes[r];
                if (rc.address || !is_mdns_name(rc.candidate.address)) continue;
                std::string name = rc.candidate.address;
                std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
                if (name != ok->name) continue;
                rc.address = net::SocketAddress{ok->address, rc.candidate.port};
                pair_remote(r);
            }
            return;
        }
        log::debug(kLog, "dropping remote candidate {}: no mDNS answer", std::get<mdns::NotResolved>(event).name);
    }
};

Agent::Agent(AgentConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}
Agent::~Agent() = default;

const Credentials& Agent::local_credentials() const { return impl_->local; }
bool Agent::controlling() const { return impl_->controlling; }
State Agent::state() const { return impl_->state; }
GatheringState Agent::gathering_state() const { return impl_->gathering; }
void Agent::set_mdns_socket(SocketId socket) { impl_->mdns_socket = socket; }
std::optional<Credentials> Agent::remote_credentials() const { return impl_->remote; }

void Agent::add_sockets(std::span<const LocalSocket> sockets, Instant now) {
    if (impl_->closed()) return;
    for (const auto& socket : sockets) {
        impl_->sockets.push_back(socket);
        impl_->start_gathering(socket, now);
    }
    impl_->collect(now);
}

void Agent::set_remote_credentials(Credentials remote, Instant now) {
    impl_->remote = std::move(remote);
    impl_->collect(now);
}

Result<void> Agent::add_remote_candidate(const Candidate& candidate, std::optional<std::string_view> ufrag, Instant now) {
    auto& m = *impl_;
    if (m.closed()) return fail("the ICE agent is closed", ErrorKind::Closed);
    if (!ufrag) ufrag = candidate.ufrag();
    if (ufrag && m.remote && *ufrag != m.remote->ufrag)
        return fail(fmt::format("candidate for ICE ufrag {} that is not the remote one", *ufrag), ErrorKind::InvalidData);
    if (candidate.component != 1) return fail("only component 1 is used", ErrorKind::InvalidData);
    if (candidate.transport != "udp") return fail(fmt::format("transport {} is not supported", candidate.transport));
    bool mdns_name = is_mdns_name(candidate.address);
    auto address = candidate.socket_address();
    if (!address && !mdns_name) return fail("the candidate has no IP address", ErrorKind::InvalidData);
    if (mdns_name && !m.mdns_socket) return fail("mDNS candidates are not resolved here", ErrorKind::InvalidData);
    for (auto& r : m.remotes)
        if (r.candidate.address == candidate.address && r.candidate.port == candidate.port) {
            // A candidate we first met as peer-reflexive keeps its pairs and learns its real type.
            if (r.candidate.type == CandidateType::PeerReflexive) r.candidate = candidate;
            return {};
        }
    if (m.remotes.size() >= kMaxRemoteCandidates) return fail("too many remote candidates", ErrorKind::InvalidData);
    m.remotes.push_back({fmt::format("R{}", m.next_remote_id++), candidate, address});
    if (mdns_name) m.resolver.resolve(candidate.address, now);
    else m.pair_remote(m.remotes.size() - 1);
    m.collect(now);
    return {};
}

void Agent::end_of_remote_candidates(Instant) {
    impl_->remote_ended = true;
    impl_->update_completed();
}

const Credentials& Agent::restart(Instant now) {
    auto& m = *impl_;
    m.local = Credentials::random();
    m.remote.reset();
    m.remote_ended = false;
    m.remotes.clear();
    m.pairs.clear();
    m.checks.clear();
    m.triggered.clear();
    m.selected.reset();
    m.checking_started.reset();
    m.locals.clear();
    m.queries.clear();
    m.next_local_preference = 65535;
    log::debug(kLog, "ice restart");
    if (m.state != State::Closed && m.state != State::New) m.set_state(State::Checking);
    for (const auto& socket : m.sockets) m.gather_direct(socket, now);
    for (std::size_t i = 0; i < m.allocations.size(); ++i) {
        auto& a = *m.allocations[i];
        if (!a.candidate) continue;
        auto pref = m.next_local_preference--;
        Candidate c = *a.candidate;
        c.priority = candidate_priority(c.type, pref, 1);
        m.add_local(std::move(c), Path{a.socket, i}, pref, true);
    }
    m.collect(now);
    return m.local;
}

void Agent::close(Instant now) {
    auto& m = *impl_;
    for (auto& a : m.allocations) a->client.close(now);
    m.collect(now);
    m.set_state(State::Closed);
}

void Agent::handle_packet(SocketId socket, const net::SocketAddress& from, ByteView bytes, Instant now) {
    auto& m = *impl_;
    if (m.closed()) return;
    if (m.mdns_socket && socket == *m.mdns_socket) {
        m.resolver.handle_packet(bytes, now);
        return m.collect(now);
    }
    if (stun::looks_like_stun(bytes)) {
        for (auto& q : m.queries) {
            if (q.done || q.socket != socket || q.server != from || bytes.size() < 20 ||
                !std::equal(q.transaction.begin(), q.transaction.end(), bytes.begin() + 8))
                continue;
            auto response = Message::parse(bytes);
            if (!response) return;
            if (auto mapped = response->xor_address(attr::kXorMappedAddress)) m.on_server_reflexive(q, *mapped);
            q.done = true;
            return m.collect(now);
        }
    }
    for (std::size_t i = 0; i < m.allocations.size(); ++i) {
        auto& a = *m.allocations[i];
        if (a.socket != socket || a.client.server() != from) continue;
        if (auto data = a.client.handle_packet(bytes, now)) m.on_packet(Path{socket, i}, data->peer, data->bytes, now);
        return m.collect(now);
    }
    m.on_packet(Path{socket, std::nullopt}, from, bytes, now);
    m.collect(now);
}

void Agent::handle_timeout(Instant now) {
    impl_->on_timeout(now);
    impl_->collect(now);
}

std::optional<Instant> Agent::poll_timeout() const { return impl_->deadline(); }

std::optional<Transmit> Agent::poll_transmit() {
    auto& t = impl_->transmits;
    if (t.empty()) return std::nullopt;
    auto out = std::move(t.front());
    t.pop_front();
    return out;
}

std::optional<Event> Agent::poll_event() {
    auto& e = impl_->events;
    if (e.empty()) return std::nullopt;
    auto out = std::move(e.front());
    e.pop_front();
    return out;
}

Result<void> Agent::send(ByteView bytes, Instant now) {
    auto& m = *impl_;
    if (!m.selected || m.state == State::Failed || m.state == State::Closed)
        return fail("no ICE candidate pair is selected", ErrorKind::Closed);
    auto& p = m.pairs[*m.selected];
    m.send_via(m.locals[p.local].path, *m.remotes[p.remote].address, bytes, now);
    p.bytes_sent += bytes.size();
    m.collect(now);
    return {};
}

AgentStats Agent::stats() const {
    const auto& m = *impl_;
    AgentStats s;
    s.state = m.state;
    for (const auto& l : m.locals) s.local_candidates.push_back({l.id, l.candidate});
    for (const auto& r : m.remotes) s.remote_candidates.push_back({r.id, r.candidate});
    for (const auto& p : m.pairs)
        s.pairs.push_back({p.id, m.locals[p.local].id, m.remotes[p.remote].id, p.state, p.nominated, m.pair_priority(p),
                           p.rtt, p.total_rtt, p.requests_sent, p.responses_received, p.bytes_sent, p.bytes_received});
    if (m.selected) s.selected_pair_id = m.pairs[*m.selected].id;
    return s;
}

}  // namespace quillmarsh::rtc::ice
