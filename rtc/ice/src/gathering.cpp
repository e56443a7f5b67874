// Candidate gathering: host, server-reflexive and relayed candidates, and the TURN and mDNS plumbing.
#include "agent_impl.hpp"

#include "quillmarsh/common/ascii.hpp"

namespace quillmarsh::rtc::ice {

void Agent::Impl::announce(const Candidate& candidate) {
    log::debug(kGatherLog, "gathered {}", candidate.to_sdp());
    events.push_back(CandidateGathered{candidate});
}

std::size_t Agent::Impl::add_local(Candidate candidate, Path path, std::uint16_t preference, bool pairable) {
    locals.push_back({fmt::format("L{}", next_local_id++), candidate, path, preference, pairable});
    announce(candidate);
    std::size_t index = locals.size() - 1;
    if (pairable)
        for (std::size_t r = 0; r < remotes.size(); ++r) add_pair(index, r);
    return index;
}

void Agent::Impl::add_host_candidates(const LocalSocket& socket) {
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

net::SocketAddress Agent::Impl::socket_base(const LocalSocket& socket) const {
    if (!socket.host_addresses.empty()) return {socket.host_addresses.front(), socket.local.port};
    return socket.local;
}

// Host candidates at once, server-reflexive ones as the STUN servers answer.
void Agent::Impl::gather_direct(const LocalSocket& socket, Instant now) {
    gathering = GatheringState::Gathering;
    add_host_candidates(socket);
    for (const auto& server : config.stun_servers) query_stun(socket, server, now);
}

void Agent::Impl::start_gathering(const LocalSocket& socket, Instant now) {
    gather_direct(socket, now);
    for (const auto& server : config.turn_servers) allocate_turn(socket, server, now);
}

void Agent::Impl::query_stun(const LocalSocket& socket, const net::SocketAddress& server, Instant now) {
    if (server.family() != socket.local.family()) return;
    ServerReflexiveQuery q{socket.id, server};
    send_query(q, now);
    queries.push_back(q);
}

void Agent::Impl::allocate_turn(const LocalSocket& socket, const TurnServer& server, Instant now) {
    if (server.address.family() != socket.local.family()) return;
    auto a = std::make_unique<Allocation>(Allocation{
        socket.id, turn::Client({server.address, server.username, server.password}), std::nullopt, false, server.url});
    a->client.allocate(now);
    allocations.push_back(std::move(a));
}

void Agent::Impl::send_query(ServerReflexiveQuery& q, Instant now) {
    auto request = Message::request(Method::Binding);
    q.transaction = request.transaction_id();
    transmits.push_back({q.socket, q.server, request.encode(std::nullopt, true)});
    ++q.sends;
    q.next_send = now + q.rto;
    q.rto *= 2;
}

const LocalSocket* Agent::Impl::find_socket(SocketId id) const {
    for (const auto& s : sockets)
        if (s.id == id) return &s;
    return nullptr;
}

void Agent::Impl::on_server_reflexive(ServerReflexiveQuery& q, const net::SocketAddress& mapped) {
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

void Agent::Impl::on_allocated(std::size_t index, const turn::Allocated& allocated) {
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

void Agent::Impl::check_gathering_complete() {
    if (gathering != GatheringState::Gathering || servers_to_come > 0) return;
    for (const auto& q : queries)
        if (!q.done) return;
    for (const auto& a : allocations)
        if (!a->done) return;
    gathering = GatheringState::Complete;
    log::debug(kGatherLog, "gathering complete");
    events.push_back(GatheringComplete{});
    update_completed();
}

void Agent::Impl::collect(Instant now) {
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

void Agent::Impl::on_resolved(const mdns::Event& event, Instant) {
    if (const auto* ok = std::get_if<mdns::Resolved>(&event)) {
        for (std::size_t r = 0; r < remotes.size(); ++r) {
            auto& rc = remotes[r];
            if (rc.address || !is_mdns_name(rc.candidate.address)) continue;
            if (ascii::lowercase(rc.candidate.address) != ok->name) continue;
            rc.address = net::SocketAddress{ok->address, rc.candidate.port};
            pair_remote(r);
        }
        return;
    }
    log::debug(kLog, "dropping remote candidate {}: no mDNS answer", std::get<mdns::NotResolved>(event).name);
}

}  // namespace quillmarsh::rtc::ice
