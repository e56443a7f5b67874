#include "agent/agent_heartbeat.hpp"

#include <algorithm>

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::host::agent {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::agent"};

runtime::awaitable<Result<heartbeat::HeartbeatResponse>> run_heartbeat(heartbeat::HeartbeatSender sender,
                                                                       heartbeat::HeartbeatInput input) {
    co_return co_await sender(std::move(input));
}

bool blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

void retry_soon(Agent& agent) {
    agent.heartbeat_due = runtime::now() + std::min<runtime::Duration>(agent.heartbeat_period, kRetryAtMost);
}

void accept(Agent& agent, const heartbeat::HeartbeatResponse& answer) {
    agent.status.last_heartbeat_ms = agent.services.wall_ms();
    agent.status.last_error.reset();
    if (answer.account_email && !blank(*answer.account_email) && answer.account_email != agent.account_email) {
        auto saved = agent.services.save_account(agent.pairing.device_id, *answer.account_email);
        if (saved) {
            agent.account_email = answer.account_email;
        } else {
            log::warn(kLog, "could not save the account for the app: {}", saved.error());
        }
    }
    agent.account_wanted = !agent.account_email.has_value();
    agent.heartbeat_period = clamp_period(answer.next_in_seconds);
    agent.heartbeat_due = runtime::now() + agent.heartbeat_period;
}

}  // namespace

runtime::Duration clamp_period(std::uint64_t next_in_seconds) {
    const std::uint64_t low = kShortestPeriod.count();
    const std::uint64_t high = kLongestPeriod.count();
    return std::chrono::seconds(std::clamp(next_in_seconds, low, high));
}

void start_heartbeat(Agent& agent) {
    const auto now = runtime::now();
    agent.heartbeat_due = now + agent.heartbeat_period;
    if (!agent.heartbeats.empty()) return;
    agent.heartbeat_sent_at = now;
    agent.heartbeat_reachability = agent.services.port_mapping->reachability();
    agent.heartbeats.spawn(run_heartbeat(agent.heartbeat, heartbeat::HeartbeatInput{
                                                              .device_id = agent.pairing.device_id,
                                                              .agent_token = agent.pairing.agent_token,
                                                              .reachability = agent.heartbeat_reachability,
                                                              .account = agent.account_wanted,
                                                          }));
}

std::optional<Error> handle_heartbeat_result(Agent& agent, Result<Result<heartbeat::HeartbeatResponse>> joined) {
    Result<heartbeat::HeartbeatResponse> result =
        joined ? std::move(*joined) : fail(std::move(joined.error()).context("heartbeat task stopped"));
    if (!result && error_is_removed(result.error())) {
        log::error(kLog, "{}", result.error().message());
        return std::move(result.error());
    }
    if (!result) {
        agent.status.last_error = fmt::format("Account status could not be updated: {}", result.error().message());
        log::warn(kLog, "heartbeat failed: {}", result.error());
        retry_soon(agent);
    } else if (!result->ok) {
        log::warn(kLog, "heartbeat rejected");
        retry_soon(agent);
    } else {
        accept(agent, *result);
    }
    return std::nullopt;
}

void status_tick(Agent& agent) {
    agent.status.viewers = agent.viewers();
    agent.status.signaling_ready = agent.signaling->joined();
    agent.status.reachability = agent.services.port_mapping->reachability();
    write_status(agent);
    const auto now = runtime::now();
    if (agent.heartbeats.empty() && agent.heartbeat_sent_at &&
        !ports::same_reachability(agent.status.reachability, agent.heartbeat_reachability) &&
        now - *agent.heartbeat_sent_at >= kBringForwardAfter) {
        agent.heartbeat_due = now;
    }
}

}  // namespace quillmarsh::host::agent
