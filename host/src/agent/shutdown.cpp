#include "agent/shutdown.hpp"

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/time.hpp"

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

// What the agent changed outside itself: the computer's sound and the router's mapping.
runtime::awaitable<void> give_back_outside_effects(Agent& agent) {
    // A heartbeat still on its way is cancelled; the runtime lets it unwind before the process ends.
    agent.heartbeats.abort_all();
    agent.services.outputs->restore_muted_outputs(agent.services.wall_ms());
    auto release = agent.services.port_mapping->release();
    auto released = co_await runtime::timeout(kShutdownStepLimit, std::move(release));
    if (!released) log::debug(kLog, "the router mapping was not released in time; its lease ends by itself");
}

void clear_viewers(Agent& agent) {
    if (agent.status.viewers == 0) return;
    agent.status.viewers = 0;
    write_status(agent);
}

}  // namespace

runtime::awaitable<void> deliver_signal(Agent& agent, records::SignalMessage signal) {
    while (auto queued = agent.outbound.try_recv()) co_await agent.signaling->send_signal(std::move(*queued));
    co_await agent.signaling->send_signal(std::move(signal));
}

runtime::awaitable<void> end_session(Agent& agent, ports::HostSession session) {
    agent.signaling->forget_signal_session(session.id);
    if (session.driver) {
        auto close = session.driver->close();
        auto closed = co_await runtime::timeout(kSessionCloseLimit, std::move(close));
        if (!closed) log::warn(kLog, "the session did not close in time; dropping it").field("session", session.id);
    }
}

void write_status(Agent& agent) {
    auto written = runtime_status::write_runtime_status_to(agent.options.status_path, agent.status, agent.services.wall_ms());
    if (!written) log::debug(kLog, "could not write the runtime status: {}", written.error());
}

runtime::awaitable<Result<void>> shut_down(Agent& agent) {
    log::info(kLog, "shutting down");
    auto request = agent.input->request(true);
    auto answered = co_await runtime::timeout(kShutdownStepLimit, std::move(request));
    if (!answered) log::warn(kLog, "the input thread did not answer the shutdown request in time");
    co_await close_current_session(agent, false);
    co_await give_back_outside_effects(agent);
    clear_viewers(agent);
    co_return Result<void>{};
}

runtime::awaitable<Result<void>> end_removed(Agent& agent, Error removed) {
    co_await close_current_session(agent, false);
    co_await give_back_outside_effects(agent);
    agent.status.viewers = 0;
    agent.status.signaling_ready = false;
    agent.status.removed = true;
    write_status(agent);
    co_return fail(std::move(removed));
}

runtime::awaitable<Result<void>> end_signaling_closed(Agent& agent) {
    co_await close_current_session(agent, false);
    co_await give_back_outside_effects(agent);
    clear_viewers(agent);
    co_return fail(std::string(kSignalingClosedText));
}

runtime::awaitable<Result<void>> hand_over_for_memory(Agent& agent) {
    co_await close_current_session(agent, true);
    co_await give_back_outside_effects(agent);
    clear_viewers(agent);
    agent.services.restart_for_memory(agent.options.arguments);
    co_return fail(std::string(kHandedOverText));
}

}  // namespace quillmarsh::host::agent
