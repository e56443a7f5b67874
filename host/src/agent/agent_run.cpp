#include "agent/agent_run.hpp"

#include <cstdlib>

#include "agent/agent_signaling.hpp"
#include "agent/agent_stop.hpp"
#include "link/api.hpp"
#include "config/config_account.hpp"
#include "audio/muted_outputs_thread.hpp"
#include "display/host_displays.hpp"
#include "port_mapping/router_port_mapping.hpp"
#include "session/session_factory.hpp"
#include "quillmarsh/common/unix_time.hpp"
#include "quillmarsh/platform/package_identity.hpp"
#include "quillmarsh/platform/process_memory.hpp"
#include "quillmarsh/platform/processes.hpp"
#include "startup/runtime_status.hpp"

namespace quillmarsh::host::agent {

namespace {

// By value: the request outlives the sender that started it.
runtime::awaitable<Result<heartbeat::PostAnswer>> post_json(api::ApiClient client, std::string path, std::string body,
                                                            std::string token) {
    auto request = client.post_text(std::move(path), std::move(body), std::move(token));
    auto answer = co_await std::move(request);
    if (!answer) co_return fail(std::move(answer.error()));
    co_return heartbeat::PostAnswer{answer->status, std::move(answer->body)};
}

}  // namespace

AgentServices production_services() {
    return AgentServices{
        .start_signaling = start_real_signaling,
        .sessions = session::session_factory(session::production_session_services(display::host_displays())),
        .spawn_input = [] { return input::spawn_input_thread(); },
        .outputs = audio::output_mute(),
        .port_mapping = port_mapping::router_port_mapping(),
        .backend = [](const std::string& api_base) -> Result<heartbeat::HeartbeatSender> {
            auto client = api::ApiClient::create(api_base);
            if (!client) return fail(std::move(client.error()));
            return heartbeat::heartbeat_sender([client = std::move(*client)](std::string path, std::string body,
                                                                              std::string token) {
                return post_json(client, std::move(path), std::move(body), std::move(token));
            });
        },
        .private_memory = [] { return platform::private_memory_bytes(); },
        .restart_for_memory = [](const std::vector<std::string>& arguments) { memory::restart_for_memory(arguments); },
        .wall_ms = [] { return unix_time_ms(); },
        .interrupted = console_interrupt(),
        .load_account = [](std::string_view device_id) { return config::load_account_file(device_id); },
        .save_account = [](std::string_view device_id, std::string_view email) {
            return config::save_account(device_id, email);
        },
        .packaged = [] { return platform::has_package_identity(); },
    };
}

namespace {

// A setting of the single-instance address, so that tests and side-by-side builds use their own.
std::uint16_t instance_port() {
    const char* text = std::getenv("QUILLMARSH_INSTANCE_PORT");
    if (text == nullptr) return kSingleInstancePort;
    char* end = nullptr;
    const unsigned long port = std::strtoul(text, &end, 10);
    return (*text != '\0' && *end == '\0' && port < 65536) ? static_cast<std::uint16_t>(port) : kSingleInstancePort;
}

}  // namespace

Result<AgentOptions> process_options() {
    auto status_path = runtime_status::runtime_status_path();
    if (!status_path) return fail(std::move(status_path.error()));
    return AgentOptions{
        .instance_port = instance_port(),
        .status_path = std::move(*status_path),
        .arguments = platform::current_arguments(),
        .replacing = std::getenv(std::string(memory::kReplacingVariable).c_str()) != nullptr,
        .memory_limits = memory::memory_limits_from_env(),
        .pid = platform::current_process_id(),
    };
}

runtime::awaitable<Result<void>> run_agent(config::Config config) {
    auto options = process_options();
    if (!options) co_return fail(std::move(options.error()));
    co_return co_await agent_loop(std::move(config), std::move(*options), production_services());
}

}  // namespace quillmarsh::host::agent
