#include "agent_impl.hpp"

#include <algorithm>

#include "quillmarsh/common/crypto.hpp"

namespace quillmarsh::rtc::ice {
namespace agent_detail {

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

Duration scaled(Duration d, double factor) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double, Duration::period>(d.count() * factor));
}

}  // namespace agent_detail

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

void Agent::Impl::set_state(State next) {
    if (state == next) return;
    log::debug(kLog, "ice state {} -> {}", state_name(state), state_name(next));
    state = next;
    events.push_back(StateChanged{next});
}

Agent::Agent(AgentConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}
Agent::~Agent() = default;

const Credentials& Agent::local_credentials() const { return impl_->local; }
bool Agent::controlling() const { return impl_->controlling; }
State Agent::state() const { return impl_->state; }
void Agent::set_mdns_socket(SocketId socket) { impl_->mdns_socket = socket; }

void Agent::add_sockets(std::span<const LocalSocket> sockets, Instant now) {
    if (impl_->closed()) return;
    for (const auto& socket : sockets) {
        impl_->sockets.push_back(socket);
        impl_->start_gathering(socket, now);
    }
    impl_->collect(now);
}

void Agent::add_servers(std::span<const net::SocketAddress> stun, std::span<const TurnServer> turn, Instant now) {
    auto& m = *impl_;
    if (m.servers_to_come > 0) --m.servers_to_come;
    m.config.stun_servers.insert(m.config.stun_servers.end(), stun.begin(), stun.end());
    m.config.turn_servers.insert(m.config.turn_servers.end(), turn.begin(), turn.end());
    if (m.closed()) return;
    for (const auto& socket : m.sockets) {
        for (const auto& server : stun) m.query_stun(socket, server, now);
        for (const auto& server : turn) m.allocate_turn(socket, server, now);
    }
    m.collect(now);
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
    for (const auto& l : m.locals) {
        std::string url;
        if (l.path.turn) url = m.allocations[*l.path.turn]->url;
        s.local_candidates.push_back({l.id, l.candidate, std::move(url)});
    }
    for (const auto& r : m.remotes) s.remote_candidates.push_back({r.id, r.candidate});
    for (const auto& p : m.pairs)
        s.pairs.push_back({p.id, m.locals[p.local].id, m.remotes[p.remote].id, p.state, p.nominated, m.pair_priority(p),
                           p.rtt, p.total_rtt, p.requests_sent, p.responses_received, p.bytes_sent, p.bytes_received});
    if (m.selected) s.selected_pair_id = m.pairs[*m.selected].id;
    return s;
}

}  // namespace quillmarsh::rtc::ice
