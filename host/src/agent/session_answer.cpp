#include "agent/session_answer.hpp"

#include "agent/agent_state.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::host::agent {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::agent"};
constexpr std::string_view kFecGroup = "a=ssrc-group:FEC ";
constexpr std::string_view kFecFrGroup = "a=ssrc-group:FEC-FR ";

records::signal::Answer answer_signal(const ports::HostSession& session, const std::string& sdp) {
    return {.from = "host", .session_id = session.id, .sdp = sdp};
}

}  // namespace

void hold_pending_signal(std::vector<PendingSignal>& pending, records::SignalMessage signal, runtime::Instant now) {
    std::erase_if(pending, [&](const PendingSignal& held) {
        return held.held_at <= now && now - held.held_at >= kPendingSignalLifetime;
    });
    if (pending.size() >= kMostPendingSignals) return;
    pending.push_back(PendingSignal{now, std::move(signal)});
}

std::vector<records::SignalMessage> take_pending_signals(std::vector<PendingSignal>& pending, std::string_view session_id) {
    std::vector<records::SignalMessage> taken;
    std::erase_if(pending, [&](PendingSignal& held) {
        if (records::signal_session_id(held.signal) != session_id) return false;
        taken.push_back(std::move(held.signal));
        return true;
    });
    return taken;
}

std::string rewrite_fec_groups(std::string answer) {
    for (std::size_t at = answer.find(kFecGroup); at != std::string::npos; at = answer.find(kFecGroup, at)) {
        answer.replace(at, kFecGroup.size(), kFecFrGroup);
        at += kFecFrGroup.size();
    }
    return answer;
}

runtime::awaitable<Result<void>> answer_offer(ports::HostSession& session, std::string offer,
                                              const DeliverSignal& deliver) {
    if (session.last_offer_answer && session.last_offer_answer->first == offer) {
        log::debug(kLog, "repeated offer; answering again").field("bytes", offer.size());
        records::SignalMessage again = answer_signal(session, session.last_offer_answer->second);
        co_await deliver(std::move(again));
        co_return Result<void>{};
    }
    ports::PeerConnection& peer = session.driver->peer();
    if (auto parsed = peer.parse_offer(offer); !parsed) co_return fail(std::move(parsed.error()));
    if (auto applied = co_await peer.set_remote_offer(offer); !applied) {
        co_return fail(std::move(applied.error()).context("set remote offer"));
    }
    session.remote_offer_applied = true;
    auto answer = co_await peer.create_answer();
    if (!answer) co_return fail(std::move(answer.error()).context("create answer"));
    if (auto local = co_await peer.set_local_answer(*answer); !local) {
        co_return fail(std::move(local.error()).context("set local answer"));
    }
    std::string sent = rewrite_fec_groups(std::move(*answer));
    session.last_offer_answer.emplace(std::move(offer), sent);
    records::SignalMessage answer_out = answer_signal(session, sent);
    co_await deliver(std::move(answer_out));
    if (!session.peer_events_started) {
        session.peer_events_started = true;
        session.driver->start_peer_event_task();
    }
    co_await session.driver->remote_offer_applied();
    co_return Result<void>{};
}

runtime::awaitable<void> start_session_answer(Agent& agent, records::SignalMessage message) {
    if (!agent.session) co_return;
    if (auto* ice = std::get_if<records::signal::Ice>(&message)) {
        co_await agent.session->driver->add_remote_candidate(std::move(ice->candidate));
        co_return;
    }
    auto* offer = std::get_if<records::signal::Offer>(&message);
    if (!offer) co_return;
    const bool re_offer = agent.session->remote_offer_applied;
    DeliverSignal deliver = [&agent](records::SignalMessage signal) { return deliver_signal(agent, std::move(signal)); };
    auto negotiation = answer_offer(*agent.session, std::move(offer->sdp), deliver);
    auto answered = co_await runtime::timeout(kAnswerLimit, std::move(negotiation));
    Result<void> outcome = answered ? std::move(*answered) : fail(answered.error().context("answering the offer took too long"));
    if (outcome) co_return;
    if (re_offer) {
        log::warn(kLog, "re-offer (ICE restart) failed, keeping the session: {}", outcome.error());
        co_return;
    }
    log::warn(kLog, "offer handling failed: {}", outcome.error());
    const std::string id = agent.session->id;
    records::SignalMessage bye = bye_signal(id);
    // A channel that cannot take it must not hold a stop.
    co_await send_unless_stopped(agent, std::move(bye));
    if (!agent.session || agent.session->id != id) co_return;
    auto session = std::move(*agent.session);
    agent.session.reset();
    co_await end_session(agent, std::move(session));
}

}  // namespace quillmarsh::host::agent
