#pragma once

// The state of one agent_loop; the loop owns it alone.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent.hpp"
#include "agent/agent_stop.hpp"
#include "startup/runtime_status.hpp"
#include "agent/session_answer.hpp"
#include "quillmarsh/runtime/join_set.hpp"
#include "quillmarsh/runtime/queue.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::host::agent {

using namespace std::chrono_literals;

inline constexpr std::size_t kOutboundSignalCapacity = 64;
inline constexpr std::size_t kSessionEndedCapacity = 8;
inline constexpr auto kStartHeartbeatPeriod = 20s;
// Limits on the session's own steps, so that a stuck session cannot hold the agent.
inline constexpr auto kSessionStartLimit = 15s;
inline constexpr auto kSessionCloseLimit = 3s;
inline constexpr auto kAnswerLimit = 5s;
// The orderly shutdown's whole wait for the input thread, the session and the router together.
inline constexpr auto kShutdownLimit = 2500ms;

struct Agent {
    Agent(config::Config config, AgentOptions options, AgentServices services, std::function<bool()> event_set)
        : config(std::move(config)),
          options(std::move(options)),
          services(std::move(services)),
          stop(this->services.interrupted, std::move(event_set)) {}

    config::Config config;
    config::Pairing pairing;
    AgentOptions options;
    AgentServices services;
    std::unique_ptr<SignalChannel> signaling;
    heartbeat::HeartbeatSender heartbeat;
    std::shared_ptr<input::InputService> input;
    ports::StreamLimits stream_limits;

    runtime::Instant heartbeat_due{};
    runtime::Duration heartbeat_period = kStartHeartbeatPeriod;
    std::optional<runtime::Instant> heartbeat_sent_at;
    ports::ReachabilityStatus heartbeat_reachability;
    runtime::JoinSet<Result<heartbeat::HeartbeatResponse>> heartbeats;

    memory::MemoryLimits memory_limits;
    memory::MemoryWatch memory;

    runtime::Sender<records::SignalMessage> outbound_tx;
    runtime::Receiver<records::SignalMessage> outbound;
    runtime::Sender<std::string> ended_tx;
    runtime::Receiver<std::string> session_ended;

    std::optional<ports::HostSession> session;
    std::vector<PendingSignal> pending_signals;
    runtime_status::RuntimeStatus status;
    std::optional<std::string> account_email;
    bool account_wanted = true;
    StopWait stop;

    std::uint32_t viewers() const { return session && session->connected() ? 1 : 0; }
};

// Sends a signal to its viewer now. Signals that sessions queued before it go first, so the order
// of a session's signals holds, and nothing waits on a queue that only the agent drains.
runtime::awaitable<void> deliver_signal(Agent& agent, records::SignalMessage signal);
// Seals and queues a signal for the channel; a stop that comes first drops it, so a channel queue
// that stays full while the connection is down cannot hold the stop back.
runtime::awaitable<void> send_unless_stopped(Agent& agent, records::SignalMessage signal);

// Ends a session the agent has taken out of its slot: its signal state forgotten, closed within
// kSessionCloseLimit, dropped.
runtime::awaitable<void> end_session(Agent& agent, ports::HostSession session);

// Writes the status file; a failure changes nothing (the next tick writes again).
void write_status(Agent& agent);

}  // namespace quillmarsh::host::agent
