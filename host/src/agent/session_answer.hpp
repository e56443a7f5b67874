#pragma once

// The host's side of a session's negotiation: answering the viewer's offers, adding its ICE
// candidates, and holding the signals that arrive before their session.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/agent_signals.hpp"
#include "ports/session.hpp"
#include "quillmarsh/runtime/clock.hpp"

namespace quillmarsh::host::agent {

struct Agent;

inline constexpr std::size_t kMostPendingSignals = 128;
inline constexpr auto kPendingSignalLifetime = std::chrono::seconds(10);

struct PendingSignal {
    runtime::Instant held_at;
    records::SignalMessage signal;
};

// Keeps an early offer or candidate: drops held ones 10 s old or older, then keeps this one
// unless 128 remain.
void hold_pending_signal(std::vector<PendingSignal>& pending, records::SignalMessage signal, runtime::Instant now);
// Removes and returns the held signals of one session, in arrival order.
std::vector<records::SignalMessage> take_pending_signals(std::vector<PendingSignal>& pending, std::string_view session_id);

// "a=ssrc-group:FEC " becomes "a=ssrc-group:FEC-FR " throughout.
std::string rewrite_fec_groups(std::string answer);

// How an answer reaches the viewer.
using DeliverSignal = std::function<runtime::awaitable<void>(records::SignalMessage)>;

// Negotiates one offer (or answers a repeated one again) and delivers the answer.
runtime::awaitable<Result<void>> answer_offer(ports::HostSession& session, std::string offer,
                                              const DeliverSignal& deliver);

// An offer or ice signal for the agent's current session; a failed first offer ends the session.
runtime::awaitable<void> start_session_answer(Agent& agent, records::SignalMessage message);

}  // namespace quillmarsh::host::agent
