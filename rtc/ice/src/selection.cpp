// Nomination, the selected pair, consent freshness and the agent's timers.
#include "agent_impl.hpp"

#include <algorithm>

namespace quillmarsh::rtc::ice {

void Agent::Impl::select(std::size_t index, Instant now) {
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

void Agent::Impl::update_completed() {
    if (state == State::Connected && selected && remote_ended && gathering == GatheringState::Complete)
        set_state(State::Completed);
}

Duration Agent::Impl::acceptance_wait(CandidateType type) const {
    switch (type) {
        case CandidateType::Host: return config.host_acceptance_wait;
        case CandidateType::ServerReflexive: return config.srflx_acceptance_wait;
        case CandidateType::PeerReflexive: return config.prflx_acceptance_wait;
        case CandidateType::Relay: return config.relay_acceptance_wait;
    }
    return config.relay_acceptance_wait;
}

void Agent::Impl::maybe_nominate(Instant now) {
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

void Agent::Impl::on_timeout(Instant now) {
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
        if (!(p.state == PairState::InProgress || p.nominating)) continue;
        switch (p.retransmit.handle_timeout(now)) {
            case Timer::Expiry::NotDue: break;
            case Timer::Expiry::GiveUp:
                p.state = PairState::Failed;
                p.nominating = false;
                break;
            case Timer::Expiry::Restart:
                p.resend = true;
                if (p.nominating) trigger(i);
                break;
        }
    }
    maybe_nominate(now);
    if (now >= next_check_slot) {
        if (auto next = next_check()) {
            bool nominate = controlling && pairs[*next].nominating;
            send_check(*next, nominate, now);
            next_check_slot = now + config.check_interval;
        }
    }
    watch_selected(now);
    watch_checking(now);
}

std::optional<std::size_t> Agent::Impl::next_check() {
    while (!triggered.empty()) {
        auto index = triggered.front();
        triggered.pop_front();
        if (index < pairs.size() && (pairs[index].state != PairState::Succeeded || pairs[index].nominating)) return index;
    }
    if (selected) return std::nullopt;
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto& p = pairs[i];
        bool due = p.state == PairState::Waiting || (p.state == PairState::InProgress && p.resend);
        if (due && (!best || pair_priority(p) > pair_priority(pairs[*best]))) best = i;
    }
    return best;
}

void Agent::Impl::watch_selected(Instant now) {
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

void Agent::Impl::watch_checking(Instant now) {
    if (selected || state != State::Checking || !checking_started) return;
    bool all_failed = !pairs.empty();
    for (const auto& p : pairs) all_failed = all_failed && p.state == PairState::Failed;
    bool exhausted = all_failed && remote_ended && gathering == GatheringState::Complete;
    if (exhausted || now - *checking_started >= config.failed_timeout) set_state(State::Failed);
}

std::optional<Instant> Agent::Impl::deadline() const {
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
        if (p.state != PairState::InProgress && !p.nominating) continue;
        if (p.resend) {
            consider(next_check_slot);
        } else if (auto expiry = p.retransmit.deadline()) {
            consider(std::max(*expiry, next_check_slot));
        }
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

}  // namespace quillmarsh::rtc::ice
