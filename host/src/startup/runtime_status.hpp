#pragma once

// runtime-status.json: how a running agent tells the host's other commands that it is alive.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ports/port_mapping.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/json/record.hpp"

namespace quillmarsh::host::runtime_status {

inline constexpr std::string_view kFileName = "runtime-status.json";
// A status at least this old tells of an agent that is gone.
inline constexpr std::uint64_t kLiveForMs = 10000;

struct RuntimeStatus {
    std::uint32_t pid = 0;
    std::string device_id;
    std::uint64_t updated_at_ms = 0;
    std::uint64_t last_heartbeat_ms = 0;
    bool signaling_ready = false;
    std::uint32_t viewers = 0;
    std::optional<std::string> last_error;
    ports::ReachabilityStatus reachability;
    bool removed = false;

    bool operator==(const RuntimeStatus&) const = default;
};

// The four members that readers know; the others are ignored.
struct StatusReading {
    std::string device_id;
    std::uint64_t updated_at_ms = 0;
    std::uint32_t viewers = 0;
    bool removed = false;
};

// The file's path beside config.json.
Result<std::filesystem::path> runtime_status_path();
std::filesystem::path status_path_in(const std::filesystem::path& config_folder);

// Stamps updatedAtMs with `now_ms` and writes the compact record in place (no temporary file).
Result<void> write_runtime_status_to(const std::filesystem::path& path, RuntimeStatus& status, std::uint64_t now_ms);

struct Absent {};
struct Unparsable {};
using StatusFile = std::variant<Absent, Unparsable, StatusReading>;

StatusFile parse_runtime_status(std::string_view text);
StatusFile read_runtime_status_file(const std::filesystem::path& path);

// The viewers that a live agent reports for `device_id`; 0 otherwise. An unparsable file (caught
// mid-write) is read again after 30 ms, at most three more times.
std::uint32_t read_live_runtime_status(const std::optional<std::string>& device_id,
                                       const std::filesystem::path& config_folder);
// The same with the reads, the pause and the clock given (for tests).
std::uint32_t read_live_runtime_status(const std::optional<std::string>& device_id,
                                       const std::function<StatusFile()>& read, const std::function<void()>& pause,
                                       std::uint64_t now_ms);

// Live: this device, stamped, not removed, not in the future and less than 10 s old.
bool is_live(const StatusReading& reading, std::string_view device_id, std::uint64_t now_ms);

// The file, read once, says this device was removed.
bool runtime_status_removed(const std::filesystem::path& config_folder, std::string_view device_id);

}  // namespace quillmarsh::host::runtime_status

namespace quillmarsh::json {

template <>
struct Record<host::runtime_status::RuntimeStatus> {
    using R = host::runtime_status::RuntimeStatus;
    static constexpr std::string_view name = "RuntimeStatus";
    static constexpr auto members = std::tuple{
        member("pid", &R::pid),
        member("deviceId", &R::device_id),
        member("updatedAtMs", &R::updated_at_ms),
        member("lastHeartbeatMs", &R::last_heartbeat_ms),
        member("signalingReady", &R::signaling_ready),
        member("viewers", &R::viewers),
        member("lastError", &R::last_error),
        member("reachability", &R::reachability),
        member("removed", &R::removed, kDefaulted | kOnlyWhenTrue),
    };
};

template <>
struct Record<host::runtime_status::StatusReading> {
    using R = host::runtime_status::StatusReading;
    static constexpr std::string_view name = "RuntimeStatus";
    static constexpr auto members = std::tuple{
        member("deviceId", &R::device_id, kDefaulted),
        member("updatedAtMs", &R::updated_at_ms, kDefaulted),
        member("viewers", &R::viewers, kDefaulted),
        member("removed", &R::removed, kDefaulted),
    };
};

}  // namespace quillmarsh::json
