// Connectivity checks: pairs, the checks and their answers, role conflicts.
#include "agent_impl.hpp"

#include <algorithm>

#include "quillmarsh/common/crypto.hpp"

namespace quillmarsh::rtc::ice {

std::uint64_t Agent::Impl::pair_priority(const Pair& p) const {
    std::uint64_t l = locals[p.local].candidate.priority;
    std::uint64_t r = remotes[p.remote].candidate.priority;
    std::uint64_t g = controlling ? l : r;
    std::uint64_t d = controlling ? r : l;
    return (std::min(g, d) << 32) + 2 * std::max(g, d) + (g > d ? 1 : 0);
}

std::optional<std::size_t> Agent::Impl::find_pair(std::size_t local_index, const net::SocketAddress& remote_address) const {
    const auto& path = locals[local_index].path;
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (locals[pairs[i].local].path == path && remotes[pairs[i].remote].address == remote_address) return i;
    return std::nullopt;
}

std::optional<std::size_t> Agent::Impl::add_pair(std::size_t l, std::size_t r) {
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

void Agent::Impl::pair_remote(std::size_t r) {
    for (std::size_t l = 0; l < locals.size(); ++l) add_pair(l, r);
}

std::optional<std::size_t> Agent::Impl::local_for_path(const Path& path) const {
    for (std::size_t i = 0; i < locals.size(); ++i)
        if (locals[i].pairable && locals[i].path == path) return i;
    return std::nullopt;
}

void Agent::Impl::send_via(const Path& path, const net::SocketAddress& to, ByteView bytes, Instant now) {
    if (path.turn) {
        auto sent = allocations[*path.turn]->client.send_to(to, bytes, now);
        if (!sent) log::debug(kLog, "could not relay to {}: {}", to, sent.error());
        return;
    }
    transmits.push_back({path.socket, to, Bytes(bytes.begin(), bytes.end())});
}

void Agent::Impl::send_check(std::size_t index, bool use_candidate, Instant now) {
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
    if (p.state == PairState::Waiting) p.state = PairState::InProgress;
    p.resend = false;
    p.retransmit.start(now);
    if (!checking_started) checking_started = now;
    if (!selected) set_state(State::Checking);
}

void Agent::Impl::trigger(std::size_t index) {
    auto& p = pairs[index];
    if (p.state == PairState::Failed) {
        p.state = PairState::Waiting;
        p.retransmit.reset();
        p.resend = false;
    }
    if (std::find(triggered.begin(), triggered.end(), index) == triggered.end()) triggered.push_back(index);
}

void Agent::Impl::respond(const Path& path, const net::SocketAddress& to, const Message& request, Instant now) {
    auto response = Message::response_to(request, Class::Success);
    response.add_xor_address(attr::kXorMappedAddress, to);
    send_via(path, to, response.encode(crypto::as_bytes(local.pwd), true), now);
}

void Agent::Impl::respond_error(const Path& path, const net::SocketAddress& to, const Message& request, int code,
                                std::string_view reason, bool sign, Instant now) {
    auto response = Message::response_to(request, Class::Error);
    response.add_error(code, reason);
    auto bytes = sign ? response.encode(crypto::as_bytes(local.pwd), true) : response.encode(std::nullopt, true);
    send_via(path, to, bytes, now);
}

void Agent::Impl::on_packet(const Path& path, const net::SocketAddress& from, ByteView bytes, Instant now) {
    if (!stun::looks_like_stun(bytes)) return on_data(path, from, bytes);
    auto message = Message::parse(bytes);
    if (!message || message->method() != Method::Binding) return;
    if (message->cls() == Class::Request) return on_request(path, from, *message, now);
    if (message->cls() == Class::Success || message->cls() == Class::Error) on_response(path, from, *message, now);
}

void Agent::Impl::on_data(const Path& path, const net::SocketAddress& from, ByteView bytes) {
    auto l = local_for_path(path);
    if (!l) return;
    auto index = find_pair(*l, from);
    if (!index || pairs[*index].state != PairState::Succeeded) return;
    pairs[*index].bytes_received += bytes.size();
    events.push_back(DataReceived{Bytes(bytes.begin(), bytes.end())});
}

void Agent::Impl::on_request(const Path& path, const net::SocketAddress& from, const Message& request, Instant now) {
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

std::optional<std::size_t> Agent::Impl::add_peer_reflexive(const net::SocketAddress& from, std::uint32_t priority) {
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

void Agent::Impl::switch_role() {
    controlling = !controlling;
    log::debug(kLog, "role conflict: now {}", controlling ? "controlling" : "controlled");
}

void Agent::Impl::on_response(const Path& path, const net::SocketAddress& from, const Message& response, Instant now) {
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
    p.retransmit.reset();
    p.state = PairState::Succeeded;
    if (selected == check.pair && state == State::Disconnected) set_state(State::Connected);
    if ((controlling && check.use_candidate) || (!controlling && p.nominate_on_success)) {
        p.nominating = false;
        select(check.pair, now);
    }
    maybe_nominate(now);
}

}  // namespace quillmarsh::rtc::ice
