#pragma once

// The agent of `run`: one per computer, online for viewers until it is told to stop.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/agent_signals.hpp"
#include "config/config.hpp"
#include "link/heartbeat.hpp"
#include "input/input_service.hpp"
#include "startup/memory.hpp"
#include "ports/audio.hpp"
#include "ports/port_mapping.hpp"
#include "ports/session.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::host::agent {

inline constexpr std::uint16_t kSingleInstancePort = 47631;

inline constexpr std::string_view kPendingLinkText = "confirm the linked account in the Quillmarsh app first";
inline constexpr std::string_view kAlreadyRunningText = "another Quillmarsh host is already running on this computer";
inline constexpr std::string_view kNotPairedText =
    "this computer is not paired yet; run `quillmarsh-host pair <CODE>` first";
inline constexpr std::string_view kNoRealtimeText =
    "the backend did not provide signaling details (is Supabase configured on the server?); re-pair against a "
    "configured deployment";
inline constexpr std::string_view kSignalingClosedText = "signaling channel closed";
// What agent_loop returns when the memory hand-over could not end the process (only with a test's restart).
inline constexpr std::string_view kHandedOverText = "the host handed over to a replacement";

// The subsystems the agent starts and talks to; the production set is in agent_services.hpp.
struct AgentServices {
    std::function<Result<std::unique_ptr<SignalChannel>>(const config::Pairing& pairing)> start_signaling;
    std::shared_ptr<ports::SessionFactory> sessions;
    std::function<Result<std::shared_ptr<input::InputService>>()> spawn_input;
    std::shared_ptr<ports::OutputMute> outputs;
    std::shared_ptr<ports::PortMapping> port_mapping;
    // Builds the backend client from the API base.
    std::function<Result<heartbeat::HeartbeatSender>(const std::string& api_base)> backend;
    std::function<std::optional<std::uint64_t>()> private_memory;
    // Ends the process in production; a test's version returns and the loop then ends too.
    std::function<void(const std::vector<std::string>& arguments)> restart_for_memory;
    std::function<std::uint64_t()> wall_ms;
    std::function<bool()> interrupted;
    std::function<std::optional<std::string>(std::string_view device_id)> load_account;
    std::function<Result<void>(std::string_view device_id, std::string_view email)> save_account;
    std::function<bool()> packaged;
};

struct AgentOptions {
    std::uint16_t instance_port = kSingleInstancePort;
    std::filesystem::path status_path;
    // The process's arguments without the program name, for the replacement host.
    std::vector<std::string> arguments;
    bool replacing = false;  // QUILLMARSH_REPLACING is set
    memory::MemoryLimits memory_limits;
    std::uint32_t pid = 0;
};

// Runs the agent until Ctrl-C or the stop event (success), removal (the Removed error), a closed
// signaling channel or a memory hand-over.
runtime::awaitable<Result<void>> agent_loop(config::Config config, AgentOptions options, AgentServices services);

ports::StreamLimits stream_limits_from(const config::Config& config);

}  // namespace quillmarsh::host::agent
