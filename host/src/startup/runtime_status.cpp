#include "startup/runtime_status.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "config/config_paths.hpp"
#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/common/unix_time.hpp"

namespace quillmarsh::host::runtime_status {
namespace {

constexpr int kMostRereads = 3;
constexpr auto kRereadPause = std::chrono::milliseconds(30);

}  // namespace

std::filesystem::path status_path_in(const std::filesystem::path& config_folder) { return config_folder / kFileName; }

Result<std::filesystem::path> runtime_status_path() {
    auto config = config::config_file_path();
    if (!config) return fail(std::move(config.error()));
    return config->parent_path() / kFileName;
}

Result<void> write_runtime_status_to(const std::filesystem::path& path, RuntimeStatus& status, std::uint64_t now_ms) {
    status.updated_at_ms = now_ms;
    const std::string text = json::to_json(status);
    // Close-on-exec (a replacement host started meanwhile must not inherit it) and the owner's alone.
    auto opened = open_private_file(path, O_WRONLY | O_TRUNC);
    if (!opened) return fail(fmt::format("could not open {}", path.string()));
    const int fd = *opened;
    std::string_view left = text;
    while (!left.empty()) {
        const ssize_t n = ::write(fd, left.data(), left.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        left.remove_prefix(static_cast<std::size_t>(n));
    }
    const bool closed = ::close(fd) == 0;
    if (!left.empty() || !closed) return fail(fmt::format("could not write {}", path.string()));
    return {};
}

StatusFile parse_runtime_status(std::string_view text) {
    auto reading = json::read<StatusReading>(text);
    if (!reading) return Unparsable{};
    return *reading;
}

StatusFile read_runtime_status_file(const std::filesystem::path& path) {
    auto text = read_file(path);
    if (!text) return Absent{};
    return parse_runtime_status(*text);
}

bool is_live(const StatusReading& reading, std::string_view device_id, std::uint64_t now_ms) {
    return reading.device_id == device_id && reading.updated_at_ms != 0 && !reading.removed &&
           reading.updated_at_ms <= now_ms && now_ms - reading.updated_at_ms < kLiveForMs;
}

std::uint32_t read_live_runtime_status(const std::optional<std::string>& device_id,
                                       const std::function<StatusFile()>& read, const std::function<void()>& pause,
                                       std::uint64_t now_ms) {
    if (!device_id) return 0;
    StatusFile file = read();
    for (int reread = 0; reread < kMostRereads && std::holds_alternative<Unparsable>(file); ++reread) {
        pause();
        file = read();
    }
    const auto* reading = std::get_if<StatusReading>(&file);
    return reading != nullptr && is_live(*reading, *device_id, now_ms) ? reading->viewers : 0;
}

std::uint32_t read_live_runtime_status(const std::optional<std::string>& device_id,
                                       const std::filesystem::path& config_folder) {
    if (!device_id) return 0;
    const std::uint64_t now_ms = unix_time_ms();
    const auto path = status_path_in(config_folder);
    return read_live_runtime_status(
        device_id, [&] { return read_runtime_status_file(path); }, [] { std::this_thread::sleep_for(kRereadPause); },
        now_ms);
}

bool runtime_status_removed(const std::filesystem::path& config_folder, std::string_view device_id) {
    auto file = read_runtime_status_file(status_path_in(config_folder));
    const auto* reading = std::get_if<StatusReading>(&file);
    return reading != nullptr && reading->removed && reading->device_id == device_id;
}

}  // namespace quillmarsh::host::runtime_status
