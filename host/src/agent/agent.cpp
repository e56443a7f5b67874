#include "agent/agent.hpp"

#include "agent/admission.hpp"
#include "agent/agent_heartbeat.hpp"
#include "quillmarsh/common/bounded_text.hpp"
#include "agent/agent_state.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/platform/single_instance.hpp"
#include "quillmarsh/platform/stop_event.hpp"
#include "quillmarsh/runtime/select.hpp"
#include "agent/shutdown.hpp"

namespace quillmarsh::host::agent {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::agent"};
inline constexpr log::Target kSignalingLog{"quillmarsh_host::signaling"};
constexpr auto kReplacementWait = 30s;
constexpr auto kRebindPause = 250ms;
constexpr std::uint32_t kMostSessionFps = 120;

// None when a stop came while a replacement waited for the old host to let go.
runtime::awaitable<std::optional<Result<platform::SingleInstanceListener>>> hold_single_instance(
    const AgentOptions& options, StopWait& stop) {
    const auto deadline = runtime::now() + kReplacementWait;
    for (;;) {
        auto listener = platform::SingleInstanceListener::bind(options.instance_port);
        if (listener) co_return std::move(*listener);
        if (!options.replacing || runtime::now() >= deadline) co_return fail(std::string(kAlreadyRunningText));
        auto next = co_await runtime::select(runtime::sleep(kRebindPause), stop.wait());
        if (std::holds_alternative<Stopped>(next)) co_return std::nullopt;
    }
}

// Start-up steps 5 to 14, once the lock is held; what fails here leaves nothing running.
Result<void> prepare(Agent& agent) {
    if (!agent.config.pairing) return fail(std::string(kNotPairedText));
    agent.pairing = *agent.config.pairing;
    if (!agent.pairing.realtime) return fail(std::string(kNoRealtimeText));
    auto backend = agent.services.backend(agent.config.api_base);
    if (!backend) return fail(std::move(backend.error()));
    agent.heartbeat = std::move(*backend);
    auto input = agent.services.spawn_input();
    if (!input) return fail(std::move(input.error()));
    agent.input = std::move(*input);
    agent.services.outputs->start_watcher();
    agent.services.port_mapping->start(agent.pairing.device_id);
    auto signaling = agent.services.start_signaling(agent.pairing);
    if (!signaling) return fail(std::move(signaling.error()));
    agent.signaling = std::move(*signaling);
    std::tie(agent.outbound_tx, agent.outbound) = runtime::bounded<records::SignalMessage>(kOutboundSignalCapacity);
    std::tie(agent.ended_tx, agent.session_ended) = runtime::bounded<std::string>(kSessionEndedCapacity);
    agent.stream_limits = stream_limits_from(agent.config);
    log::info(kLog, "host \"{}\" online as {} (channel {})", agent.pairing.device_name, agent.pairing.device_id,
              agent.pairing.signaling_channel);
    if (agent.services.packaged()) {
        log::info(kLog, "Microsoft Store edition: updated by the Store, GPU priority High while streaming, no sign-in "
                        "screen, controllers only with a driver installed already");
    }
    agent.heartbeat_due = runtime::now();
    agent.status.pid = agent.options.pid;
    agent.status.device_id = agent.pairing.device_id;
    agent.memory_limits = agent.options.memory_limits;
    agent.account_email = agent.services.load_account(agent.pairing.device_id);
    return {};
}

void recount_viewers(Agent& agent) {
    const std::uint32_t viewers = agent.viewers();
    if (viewers == agent.status.viewers) return;
    agent.status.viewers = viewers;
    write_status(agent);
}

// The loop's select arms, told apart by type (a sleep yields Elapsed, a stop Stopped).
struct StatusTick {
    runtime::Instant at;
};
struct MemoryTick {
    runtime::Instant at;
};
struct HeartbeatDone {
    Result<Result<heartbeat::HeartbeatResponse>> joined;
};
struct OutboundSignal {
    std::optional<records::SignalMessage> signal;
};
struct SessionEnded {
    std::optional<std::string> session_id;
};
struct InboundPayload {
    std::optional<json::Value> payload;
};

runtime::awaitable<Result<void>> run_loop(Agent& agent) {
    runtime::Interval status_ticks(2s, runtime::MissedTicks::Burst);
    runtime::Interval memory_ticks(60s, runtime::MissedTicks::Delay);
    for (;;) {
        auto event = co_await runtime::select(
            runtime::as<StatusTick>(status_ticks.tick()), runtime::as<MemoryTick>(memory_ticks.tick()),
            runtime::sleep_until(agent.heartbeat_due),
            runtime::only_if(!agent.heartbeats.empty(), runtime::as<HeartbeatDone>(agent.heartbeats.join_next())),
            runtime::as<OutboundSignal>(agent.outbound.recv()), runtime::as<SessionEnded>(agent.session_ended.recv()),
            runtime::as<InboundPayload>(agent.signaling->inbound().recv()), agent.stop.wait());
        if (std::holds_alternative<StatusTick>(event)) {
            status_tick(agent);
        } else if (std::holds_alternative<MemoryTick>(event)) {
            auto restart = memory::check_memory(agent.memory_limits, agent.memory, agent.services.private_memory(),
                                                agent.viewers() == 1, runtime::now());
            if (restart) {
                memory::log_restart(*restart);
                co_return co_await hand_over_for_memory(agent);
            }
        } else if (std::holds_alternative<runtime::Elapsed>(event)) {
            start_heartbeat(agent);
        } else if (auto* done = std::get_if<HeartbeatDone>(&event)) {
            if (auto removed = handle_heartbeat_result(agent, std::move(done->joined))) {
                co_return co_await end_removed(agent, std::move(*removed));
            }
        } else if (auto* outbound = std::get_if<OutboundSignal>(&event)) {
            if (outbound->signal) co_await handle_outbound_signal(agent, std::move(*outbound->signal));
        } else if (auto* ended = std::get_if<SessionEnded>(&event)) {
            if (ended->session_id) co_await handle_session_ended(agent, std::move(*ended->session_id));
        } else if (auto* inbound = std::get_if<InboundPayload>(&event)) {
            if (!inbound->payload) co_return co_await end_signaling_closed(agent);
            auto opened = agent.signaling->open_signal(*inbound->payload, agent.services.wall_ms() / 1000);
            if (!opened) {
                log::debug(kSignalingLog, "ignoring malformed signal: {}", bounded_text(opened.error().message()));
            } else {
                co_await handle_signal(agent, std::move(*opened));
            }
        } else {
            co_return co_await shut_down(agent);
        }
        recount_viewers(agent);
    }
}

}  // namespace

ports::StreamLimits stream_limits_from(const config::Config& config) {
    return ports::StreamLimits{.max_fps = std::min(config.max_fps, kMostSessionFps),
                               .max_height = 2160,
                               .max_bitrate_kbps = config.max_bitrate_kbps,
                               .encoder = config.encoder,
                               .match_display = config.match_display};
}

runtime::awaitable<Result<void>> agent_loop(config::Config config, AgentOptions options, AgentServices services) {
    auto stop_event = platform::StopEvent::create(platform::stop_event_name(options.pid));
    if (!stop_event) co_return fail(std::move(stop_event.error()).context("could not create the host stop event"));
    if (config.link_confirmation_pending) co_return fail(std::string(kPendingLinkText));
    StopWait early_stop(services.interrupted, [event = &*stop_event] { return event->is_set(); });
    auto held = co_await hold_single_instance(options, early_stop);
    if (!held) co_return Result<void>{};
    auto listener = std::move(*held);
    if (!listener) co_return fail(std::move(listener.error()));
    // Declared after the listener and the event, so that the agent is released before them.
    Agent agent(std::move(config), std::move(options), std::move(services),
                [event = &*stop_event] { return event->is_set(); });
    Result<void> ended = prepare(agent);
    if (ended) ended = co_await run_loop(agent);
    if (agent.signaling) co_await agent.signaling->stop();
    co_return ended;
}

}  // namespace quillmarsh::host::agent
