#include "agent/admission.hpp"

#include <set>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/common/overloaded.hpp"
#include "quillmarsh/runtime/select.hpp"
#include "startup/task.hpp"

namespace quillmarsh::host::agent {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::agent"};

namespace sig = records::signal;
using StartResult = Result<std::unique_ptr<ports::SessionDriver>>;

runtime::awaitable<StartResult> run_session_start(std::shared_ptr<ports::SessionFactory> factory,
                                                  ports::SessionStart start) {
    co_return co_await factory->start_session(std::move(start));
}

// The set-up runs as its own task so that a stop or its time limit can leave it behind.
runtime::awaitable<std::optional<StartResult>> start_session_until_stopped(Agent& agent, ports::SessionStart start) {
    auto task = task::spawn_task(run_session_start(agent.services.sessions, std::move(start)));
    auto first = co_await runtime::select(task.join(), agent.stop.wait(), runtime::sleep(kSessionStartLimit));
    if (auto* joined = std::get_if<Result<StartResult>>(&first)) {
        if (!*joined) co_return StartResult(fail(std::move(joined->error()).context("the session set-up stopped")));
        co_return std::move(**joined);
    }
    task.abort();
    if (std::holds_alternative<Stopped>(first)) co_return std::nullopt;
    co_return StartResult(fail("the session took too long to set up"));
}

runtime::awaitable<void> ignore() { co_return; }

runtime::awaitable<void> refuse(Agent& agent, const std::string& session_id, std::string_view reason) {
    records::SignalMessage busy = busy_signal(session_id, reason);
    co_await deliver_signal(agent, std::move(busy));
    agent.signaling->forget_signal_session(session_id);
}

runtime::awaitable<void> handle_hello(Agent& agent, sig::Hello hello) {
    if (agent.session && agent.session->id == hello.session_id) co_return;
    if (agent.session && agent.session->connected()) {
        co_await refuse(agent, hello.session_id, records::kBusyReason);
        co_return;
    }
    if (agent.session) {
        log::info(kLog, "replacing unconnected session for a new viewer").field("session", agent.session->id);
        auto old = std::move(*agent.session);
        agent.session.reset();
        records::SignalMessage bye = bye_signal(old.id);
        co_await deliver_signal(agent, std::move(bye));
        co_await end_session(agent, std::move(old));
    }
    log::info(kLog, "viewer hello: {} fps, {}p max, {}", hello.caps.max_fps, hello.caps.max_height, hello.caps.user_agent)
        .field("session", hello.session_id);
    ports::SessionStart start{.caps = std::move(hello.caps),
                              .session_id = hello.session_id,
                              .limits = agent.stream_limits,
                              .signal_out = agent.outbound_tx,
                              .session_ended = agent.ended_tx,
                              .input = agent.input};
    auto started = co_await start_session_until_stopped(agent, std::move(start));
    if (!started) {
        agent.signaling->forget_signal_session(hello.session_id);
        co_return;
    }
    if (!*started) {
        const Error& error = started->error();
        log::warn(kLog, "could not create session: {}", error);
        const std::string reason = fmt::format("Host error: {}", error.message());
        co_await refuse(agent, hello.session_id, reason);
        co_return;
    }
    agent.session.reset();
    agent.session.emplace(ports::HostSession{.id = hello.session_id, .driver = std::move(**started)});
    auto held_signals = take_pending_signals(agent.pending_signals, hello.session_id);
    for (auto& held : held_signals) {
        co_await start_session_answer(agent, std::move(held));
    }
}

std::set<std::string, std::less<>> held_sessions(const std::vector<PendingSignal>& pending) {
    std::set<std::string, std::less<>> ids;
    for (const auto& held : pending) ids.emplace(records::signal_session_id(held.signal));
    return ids;
}

// An offer or a candidate: for the current session, or held until its hello. A held signal is all
// that keeps a session the agent has not taken: once its last one is gone (too old, or no room), the
// gate forgets the session, so offers without a hello cannot fill it.
runtime::awaitable<void> handle_session_signal(Agent& agent, records::SignalMessage signal) {
    if (agent.session && agent.session->id == records::signal_session_id(signal)) {
        co_await start_session_answer(agent, std::move(signal));
        co_return;
    }
    auto claimed = held_sessions(agent.pending_signals);
    claimed.emplace(records::signal_session_id(signal));
    hold_pending_signal(agent.pending_signals, std::move(signal), runtime::now());
    const auto still_held = held_sessions(agent.pending_signals);
    for (const auto& id : claimed) {
        if (!still_held.contains(id)) agent.signaling->forget_signal_session(id);
    }
}

runtime::awaitable<void> handle_bye(Agent& agent, sig::Bye bye) {
    agent.signaling->forget_signal_session(bye.session_id);
    (void)take_pending_signals(agent.pending_signals, bye.session_id);
    if (!agent.session || agent.session->id != bye.session_id) co_return;
    log::info(kLog, "viewer left").field("session", bye.session_id);
    auto session = std::move(*agent.session);
    agent.session.reset();
    co_await end_session(agent, std::move(session));
}

}  // namespace

runtime::awaitable<void> handle_signal(Agent& agent, records::SignalMessage signal) {
    if (records::signal_from(signal) != "viewer") co_return;
    auto handling = std::visit(overloaded{
                                   [&](sig::Hello& hello) { return handle_hello(agent, std::move(hello)); },
                                   [&](sig::Offer& offer) { return handle_session_signal(agent, std::move(offer)); },
                                   [&](sig::Ice& ice) { return handle_session_signal(agent, std::move(ice)); },
                                   [&](sig::Bye& bye) { return handle_bye(agent, std::move(bye)); },
                                   // only a host sends these
                                   [](sig::Answer&) { return ignore(); },
                                   [](sig::Busy&) { return ignore(); },
                               },
                               signal);
    co_await std::move(handling);
}

runtime::awaitable<void> handle_outbound_signal(Agent& agent, records::SignalMessage signal) {
    co_await send_unless_stopped(agent, std::move(signal));
}

runtime::awaitable<void> handle_session_ended(Agent& agent, std::string session_id) {
    if (!agent.session || agent.session->id != session_id) co_return;
    log::info(kLog, "session ended").field("session", session_id);
    auto session = std::move(*agent.session);
    agent.session.reset();
    co_await end_session(agent, std::move(session));
}

}  // namespace quillmarsh::host::agent
