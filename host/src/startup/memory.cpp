#include "startup/memory.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "startup/entry.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/platform/processes.hpp"

namespace quillmarsh::host::memory {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::memory"};
inline constexpr log::Target kAgentLog{"quillmarsh_host::agent"};
constexpr auto kWarningEvery = std::chrono::seconds(600);
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > kMax / a) return kMax;
    return a * b;
}

std::optional<std::uint64_t> limit_megabytes(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string_view variable_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

bool has_variable(const std::vector<std::string>& environment, std::string_view name) {
    return std::any_of(environment.begin(), environment.end(),
                       [&](const std::string& entry) { return variable_name(entry) == name; });
}

// Options of the whole command line that a `run` must keep: --api with its value.
std::vector<std::string> global_options(const std::vector<std::string>& arguments) {
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--") break;
        if (a.starts_with("--api=")) {
            kept.push_back(a);
        } else if (a == "--api" && i + 1 < arguments.size()) {
            kept.push_back(a);
            kept.push_back(arguments[++i]);
        }
    }
    return kept;
}

bool started_as_run(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--api") {
            ++i;
        } else if (!arguments[i].starts_with("-")) {
            return arguments[i] == "run";
        }
    }
    return false;
}

}  // namespace

MemoryLimits memory_limits_from_text(std::optional<std::string_view> value) {
    if (!value) return {};
    auto megabytes = limit_megabytes(*value);
    if (!megabytes) return {};
    const std::uint64_t bytes = saturating_product(*megabytes, kMiB);
    return MemoryLimits{bytes, bytes, saturating_product(bytes, 2)};
}

MemoryLimits memory_limits_from_env() {
    const char* value = std::getenv(std::string(kLimitVariable).c_str());
    return memory_limits_from_text(value ? std::optional<std::string_view>(value) : std::nullopt);
}

std::optional<Restart> check_memory(const MemoryLimits& limits, MemoryWatch& watch,
                                    std::optional<std::uint64_t> private_bytes, bool viewer_connected,
                                    runtime::Instant now) {
    if (!private_bytes) return std::nullopt;
    const std::uint64_t bytes = *private_bytes;
    watch.peak = std::max(watch.peak, bytes);
    if (bytes >= limits.restart_session_bytes) {
        return Restart{bytes, viewer_connected ? limits.restart_session_bytes : limits.restart_idle_bytes};
    }
    if (!viewer_connected && bytes >= limits.restart_idle_bytes) return Restart{bytes, limits.restart_idle_bytes};
    if (bytes >= limits.warn_bytes && (!watch.last_warning || now - *watch.last_warning >= kWarningEvery)) {
        watch.last_warning = now;
        log::warn(kLog, "host memory is high: {} MB (peak {} MB){}", bytes / kMiB, watch.peak / kMiB,
                  viewer_connected ? ", during a session" : "");
    }
    return std::nullopt;
}

void log_restart(const Restart& restart) {
    log::error(kAgentLog, "host memory {} MB is above its {} MB limit; restarting to free it",
               restart.private_bytes / kMiB, restart.limit_bytes / kMiB);
}

Replacement replacement_for(std::vector<std::string> arguments, std::vector<std::string> environment,
                            std::uint32_t pid) {
    // Unchanged, except that a `pair CODE --run` must not pair again with its spent code: its
    // replacement runs the pairing it made, with the same backend.
    if (!started_as_run(arguments)) {
        auto options = global_options(arguments);
        options.push_back("run");
        arguments = std::move(options);
    }
    std::erase_if(environment, [](const std::string& entry) {
        auto name = variable_name(entry);
        return name == kLimitVariable || name == kReplacingVariable;
    });
    environment.push_back(fmt::format("{}={}", kReplacingVariable, pid));
    return Replacement{std::move(arguments), std::move(environment)};
}

bool supervised(const std::vector<std::string>& environment) {
    if (has_variable(environment, "QUILLMARSH_SUPERVISED")) return true;
    return std::find(environment.begin(), environment.end(), "XPC_SERVICE_NAME=com.quillmarsh.host") != environment.end();
}

void restart_for_memory(const std::vector<std::string>& arguments) {
    auto environment = platform::current_environment();
    if (!supervised(environment)) {
        auto executable = platform::current_executable();
        if (!executable) {
            log::error(kLog, "could not find the host executable: {}", executable.error());
        } else {
            auto replacement = replacement_for(arguments, std::move(environment), platform::current_process_id());
            auto started = platform::spawn_detached(
                *executable, platform::SpawnOptions{.arguments = std::move(replacement.arguments),
                                                    .environment = std::move(replacement.environment),
                                                    .null_stdio = true,
                                                    .new_process_group = true});
            if (started) {
                log::info(kLog, "started replacement host (pid {})", *started);
            } else {
                log::error(kLog, "could not start a replacement host: {}", started.error());
            }
        }
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(entry::kExitMemoryRestart);
}

}  // namespace quillmarsh::host::memory
