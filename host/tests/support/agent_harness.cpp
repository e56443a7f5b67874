#include "support/agent_harness.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "quillmarsh/common/private_file.hpp"

namespace quillmarsh::host::testing {
namespace {

// The stop event is named after the pid, and tests run as processes side by side: each process
// takes numbers of its own, above every real pid, so no test sets or resets another's event.
std::atomic<std::uint32_t> g_next_pid{0};

std::uint32_t next_harness_pid() {
    const auto process = static_cast<std::uint32_t>(::getpid());  // below 2^22
    return 1u << 31 | process << 9 | (g_next_pid.fetch_add(1) & 511u);
}

// The input thread's part, as a task on the test's runtime: every call is answered at once.
runtime::awaitable<void> answer_input(runtime::Receiver<ports::InputRequest> requests, std::shared_ptr<std::vector<bool>> calls,
                                      std::shared_ptr<bool> final_call_hangs) {
    std::vector<ports::InputCall> unanswered;  // held, so their callers keep waiting
    while (auto request = co_await requests.recv()) {
        if (auto* call = std::get_if<ports::InputCall>(&*request)) {
            calls->push_back(call->final);
            if (call->final && *final_call_hangs) {
                unanswered.push_back(std::move(*call));
            } else if (call->reply) {
                std::move(*call->reply).send(true);
            }
        }
    }
}

runtime::awaitable<Result<void>> drive(AgentHarness& h, std::function<runtime::awaitable<void>(AgentHarness&)> scenario,
                                       runtime::Duration limit) {
    h.started_at = runtime::now();
    auto agent = runtime::spawn(agent::agent_loop(h.config, h.options, h.services()));
    auto side = runtime::spawn(scenario(h));
    auto outcome = co_await runtime::timeout(limit, agent.join());
    side.abort();
    if (!outcome) {
        agent.abort();
        co_return fail("the agent did not end within the scenario's limit");
    }
    if (!*outcome) co_return fail(std::move(outcome->error()).context("the agent task failed"));
    co_return std::move(**outcome);
}

}  // namespace

std::uint16_t free_loopback_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

config::Config paired_config() {
    config::Config config = config::default_config();
    config.api_base = "https://127.0.0.1:1";
    config.pairing = config::Pairing{.device_id = "dev-1",
                                     .device_name = "Desk",
                                     .agent_token = "token-1",
                                     .signaling_channel = "agent:dev-1",
                                     .realtime = config::RealtimeConfig{"wss://127.0.0.1:2", "anon"}};
    return config;
}

AgentHarness::AgentHarness() {
    clock.set_auto_advance(true);
    options.instance_port = free_loopback_port();
    options.status_path = dir.path() / "runtime-status.json";
    options.arguments = {"run"};
    options.pid = next_harness_pid();
    std::tie(signals, signaling_client) = fake_signaling();
}

agent::AgentServices AgentHarness::services() {
    return agent::AgentServices{
        .start_signaling = [this](const config::Pairing&) -> Result<std::unique_ptr<agent::SignalChannel>> {
            if (!signaling_client) return fail("signaling started twice");
            return std::unique_ptr<agent::SignalChannel>(std::move(signaling_client));
        },
        .sessions = sessions,
        .spawn_input = [this]() -> Result<std::shared_ptr<input::InputService>> {
            auto [tx, rx] = runtime::bounded<ports::InputRequest>(ports::kInputQueueCapacity);
            auto [notices, unused] = runtime::broadcast<ports::ClipboardNotice>(ports::kClipboardNoticeCapacity);
            runtime::spawn(answer_input(std::move(rx), input_calls, final_input_call_hangs)).detach();
            return std::make_shared<input::InputService>(std::move(tx), std::make_shared<std::atomic<std::uint64_t>>(0),
                                                         std::move(notices));
        },
        .outputs = outputs,
        .port_mapping = mapping,
        .backend = [this](const std::string&) -> Result<heartbeat::HeartbeatSender> {
            return heartbeat::HeartbeatSender([this](heartbeat::HeartbeatInput input)
                                                  -> runtime::awaitable<Result<heartbeat::HeartbeatResponse>> {
                heartbeats.push_back(input);
                heartbeat_times.push_back(runtime::now());
                if (answer_delay > runtime::Duration{}) co_await runtime::sleep(answer_delay);
                if (answers.empty()) co_return heartbeat::HeartbeatResponse{.ok = true, .next_in_seconds = 20};
                auto answer = std::move(answers.front());
                answers.pop_front();
                co_return answer;
            });
        },
        .private_memory = [this] { return memory_bytes; },
        .restart_for_memory = [this](const std::vector<std::string>& arguments) { restarts.push_back(arguments); },
        .wall_ms = [this] { return wall_ms + static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_start()).count()); },
        .interrupted = [this] { return interrupted.load(); },
        .load_account = [this](std::string_view) { return stored_email; },
        .save_account = [this](std::string_view device, std::string_view email) -> Result<void> {
            saved_accounts.emplace_back(device, email);
            return {};
        },
        .packaged = [] { return false; },
    };
}

Result<void> AgentHarness::run(std::function<runtime::awaitable<void>(AgentHarness&)> scenario, runtime::Duration limit) {
    return runtime.block_on(drive(*this, std::move(scenario), limit));
}

std::optional<runtime_status::StatusReading> AgentHarness::status_file() const {
    auto file = runtime_status::read_runtime_status_file(options.status_path);
    if (auto* reading = std::get_if<runtime_status::StatusReading>(&file)) return *reading;
    return std::nullopt;
}

std::string AgentHarness::status_text() const { return read_file(options.status_path).value_or(""); }

}  // namespace quillmarsh::host::testing
