#include "agent/shutdown.hpp"

#include <algorithm>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/platform/process_memory.hpp"
#include "quillmarsh/runtime/select.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "startup/task.hpp"

namespace quillmarsh::host::agent {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::agent"};

runtime::awaitable<void> close_current_session(Agent& agent, bool say_bye) {
    if (!agent.session) co_return;
    auto session = std::move(*agent.session);
    agent.session.reset();
    if (say_bye) {
        records::SignalMessage bye = bye_signal(session.id);
        co_await deliver_signal(agent, std::move(bye));
    }
    co_await end_session(agent, std::move(session));
}

runtime::awaitable<void> release_mapping(Agent& agent) { co_await agent.services.port_mapping->release(); }

runtime::awaitable<void> answer_final_input_request(Agent& agent) { co_await agent.input->request(true); }

// Waits for `task` until `deadline`; one that is still running then is aborted. True when it ended in time.
runtime::awaitable<bool> join_by(runtime::JoinHandle<void>& task, runtime::Instant deadline) {
    const auto left = std::max<runtime::Duration>(deadline - runtime::now(), runtime::Duration::zero());
    auto joined = co_await runtime::timeout(left, task.join());
    if (joined) co_return true;
    task.abort();
    (void)co_await task.join();
    co_return false;
}

void clear_viewers(Agent& agent) {
    if (agent.status.viewers == 0) return;
    agent.status.viewers = 0;
    write_status(agent);
}

}  // namespace

runtime::awaitable<void> send_unless_stopped(Agent& agent, records::SignalMessage signal) {
    runtime::JoinHandle<void> sending = task::spawn_task(agent.signaling->send_signal(std::move(signal)));
    auto first = co_await runtime::select_in_order(sending.join(), agent.stop.wait());
    if (std::holds_alternative<Stopped>(first)) {
        sending.abort();
        (void)co_await sending.join();
    }
}

runtime::awaitable<void> deliver_signal(Agent& agent, records::SignalMessage signal) {
    while (auto queued = agent.outbound.try_recv()) co_await send_unless_stopped(agent, std::move(*queued));
    co_await send_unless_stopped(agent, std::move(signal));
}

runtime::awaitable<void> end_session(Agent& agent, ports::HostSession session) {
    agent.signaling->forget_signal_session(session.id);
    if (session.driver) {
        auto close = session.driver->close();
        auto closed = co_await runtime::timeout(kSessionCloseLimit, std::move(close));
        if (!closed) log::warn(kLog, "the session did not close in time; dropping it").field("session", session.id);
        session.driver.reset();
    }
    // Its threads have ended with it: what they freed stays with their arenas otherwise.
    platform::return_free_heap_pages();
}

void write_status(Agent& agent) {
    auto written = runtime_status::write_runtime_status_to(agent.options.status_path, agent.status, agent.services.wall_ms());
    if (!written) log::debug(kLog, "could not write the runtime status: {}", written.error());
}

runtime::awaitable<Result<void>> shut_down(Agent& agent) {
    log::info(kLog, "shutting down");
    agent.services.outputs->restore_muted_outputs(agent.services.wall_ms());
    // The input thread, the session and the router are waited on side by side within one budget,
    // so the host ends within 3 s of the stop in every state.
    const runtime::Instant deadline = runtime::now() + kShutdownLimit;
    runtime::JoinHandle<void> input = runtime::spawn(answer_final_input_request(agent));
    // The viewer is told before its connection goes, or it would take the stop for a lost path; queued
    // without waiting, and written when signalling stops.
    if (agent.session) (void)agent.signaling->queue_signal(bye_signal(agent.session->id));
    runtime::JoinHandle<void> session = runtime::spawn(close_current_session(agent, false));
    runtime::JoinHandle<void> mapping = runtime::spawn(release_mapping(agent));
    if (!co_await join_by(input, deadline)) log::warn(kLog, "the input thread did not answer the shutdown request in time");
    if (!co_await join_by(session, deadline)) log::warn(kLog, "the session did not close in time; dropping it");
    if (!co_await join_by(mapping, deadline)) log::debug(kLog, "the router mapping was not released in time; its lease ends by itself");
    clear_viewers(agent);
    agent.heartbeats.abort_all();
    co_return Result<void>{};
}

runtime::awaitable<Result<void>> end_removed(Agent& agent, Error removed) {
    co_await close_current_session(agent, false);
    runtime::JoinHandle<void> mapping = runtime::spawn(release_mapping(agent));
    if (!co_await join_by(mapping, runtime::now() + kShutdownLimit)) {
        log::debug(kLog, "the router mapping was not released in time; its lease ends by itself");
    }
    agent.status.viewers = 0;
    agent.status.signaling_ready = false;
    agent.status.removed = true;
    write_status(agent);
    agent.heartbeats.abort_all();
    co_return fail(std::move(removed));
}

// The mapping stays: a host that comes back on the channel keeps the router's port, its lease
// running out by itself otherwise.
runtime::awaitable<Result<void>> end_signaling_closed(Agent& agent) {
    clear_viewers(agent);
    agent.session.reset();  // dropped unclosed, without a bye
    agent.heartbeats.abort_all();
    co_return fail(std::string(kSignalingClosedText));
}

runtime::awaitable<Result<void>> hand_over_for_memory(Agent& agent) {
    co_await close_current_session(agent, true);
    clear_viewers(agent);
    agent.heartbeats.abort_all();
    agent.services.restart_for_memory(agent.options.arguments);
    co_return fail(std::string(kHandedOverText));
}

}  // namespace quillmarsh::host::agent
