#include "agent/agent_run.hpp"

#include <cstdlib>

#include "quillmarsh/platform/processes.hpp"
#include "startup/runtime_status.hpp"

namespace quillmarsh::host::agent {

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

runtime::awaitable<Result<void>> run_agent(config::Config config, AgentServices services) {
    auto options = process_options();
    if (!options) co_return fail(std::move(options.error()));
    co_return co_await agent_loop(std::move(config), std::move(*options), std::move(services));
}

}  // namespace quillmarsh::host::agent
