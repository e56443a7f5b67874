#pragma once

// The memory watchdog: warn when the host's private memory is high, hand over to a fresh host when
// it is too high.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmarsh/runtime/clock.hpp"

namespace quillmarsh::host::memory {

inline constexpr std::string_view kLimitVariable = "QUILLMARSH_MEMORY_LIMIT_MB";
inline constexpr std::string_view kReplacingVariable = "QUILLMARSH_REPLACING";
inline constexpr std::uint64_t kMiB = 1048576;

struct MemoryLimits {
    std::uint64_t warn_bytes = 1024 * kMiB;
    std::uint64_t restart_idle_bytes = 2048 * kMiB;
    std::uint64_t restart_session_bytes = 4096 * kMiB;

    bool operator==(const MemoryLimits&) const = default;
};

// From the variable's value: decimal digits with an optional "+"; anything else gives the defaults.
MemoryLimits memory_limits_from_text(std::optional<std::string_view> value);
MemoryLimits memory_limits_from_env();

// What the agent keeps between checks.
struct MemoryWatch {
    std::uint64_t peak = 0;
    std::optional<runtime::Instant> last_warning;
};

struct Restart {
    std::uint64_t private_bytes = 0;
    std::uint64_t limit_bytes = 0;
};

// One check of `private_bytes` (none: the counters could not be read). Logs the warning itself;
// a restart is the caller's to carry out.
std::optional<Restart> check_memory(const MemoryLimits& limits, MemoryWatch& watch,
                                    std::optional<std::uint64_t> private_bytes, bool viewer_connected,
                                    runtime::Instant now);

// "host memory {} MB is above its {} MB limit; restarting to free it".
void log_restart(const Restart& restart);

// How the replacement host is started: the arguments it gets and its environment.
struct Replacement {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
};

// The replacement runs `run` again with the same global options, whatever command started the agent
// (`pair CODE --run` must not pair a second time), with QUILLMARSH_REPLACING set to `pid` and
// without QUILLMARSH_MEMORY_LIMIT_MB.
Replacement replacement_for(std::vector<std::string> arguments, std::vector<std::string> environment,
                            std::uint32_t pid);

// Whether a supervisor restarts the host (it then only ends with 75).
bool supervised(const std::vector<std::string>& environment);

// The agent's last act on a memory restart: starts the replacement unless supervised, then ends
// the process with exit code 75. `arguments` are the process's own, without the program name.
[[noreturn]] void restart_for_memory(const std::vector<std::string>& arguments);

}  // namespace quillmarsh::host::memory
