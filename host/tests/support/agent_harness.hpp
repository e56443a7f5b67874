#pragma once

// An agent on a virtual clock with every subsystem faked, and a scenario that runs beside it.

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "agent/agent.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "quillmarsh/testing/temp_dir.hpp"
#include "startup/runtime_status.hpp"
#include "support/fake_outside.hpp"
#include "support/fake_session.hpp"
#include "support/fake_signaling.hpp"

namespace quillmarsh::host::testing {

// A loopback port that was free a moment ago.
std::uint16_t free_loopback_port();

config::Config paired_config();

struct AgentHarness {
    AgentHarness();

    runtime::VirtualClock clock;
    runtime::Runtime runtime{runtime::RuntimeOptions{.worker_threads = 0}};
    quillmarsh::testing::TempDir dir;
    config::Config config = paired_config();
    agent::AgentOptions options;

    std::shared_ptr<FakeSignalingState> signals;
    std::unique_ptr<FakeSignaling> signaling_client;
    std::shared_ptr<FakeSessionFactory> sessions = std::make_shared<FakeSessionFactory>();
    std::shared_ptr<OutsideLog> outside = std::make_shared<OutsideLog>();
    std::shared_ptr<FakeOutputMute> outputs = std::make_shared<FakeOutputMute>(outside);
    std::shared_ptr<FakePortMapping> mapping = std::make_shared<FakePortMapping>(outside);

    // Answers of the fake backend in order; once empty, {ok: true, nextInSeconds: 20}.
    std::deque<Result<heartbeat::HeartbeatResponse>> answers;
    runtime::Duration answer_delay{};
    std::vector<heartbeat::HeartbeatInput> heartbeats;
    std::vector<runtime::Instant> heartbeat_times;
    std::optional<std::uint64_t> memory_bytes = 100 * memory::kMiB;
    std::vector<std::vector<std::string>> restarts;
    std::vector<std::pair<std::string, std::string>> saved_accounts;
    std::optional<std::string> stored_email;
    std::atomic<bool> interrupted{false};
    std::shared_ptr<std::vector<bool>> input_calls = std::make_shared<std::vector<bool>>();
    std::shared_ptr<bool> final_input_call_hangs = std::make_shared<bool>(false);
    std::uint64_t wall_ms = 1'700'000'000'000;

    agent::AgentServices services();
    runtime::Instant started_at{};
    runtime::Duration since_start() const { return runtime::now() - started_at; }

    // Runs the agent and `scenario` beside it until the agent returns (at most `limit` of virtual time).
    Result<void> run(std::function<runtime::awaitable<void>(AgentHarness&)> scenario,
                     runtime::Duration limit = std::chrono::hours(2));
    std::optional<runtime_status::StatusReading> status_file() const;
    std::string status_text() const;
};

}  // namespace quillmarsh::host::testing
