#include "quillmarsh/runtime/stage_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include <fmt/format.h>

namespace quillmarsh::runtime::stage_log {
namespace {

// Opened on first use and kept for the process's life; -1 when not asked for.
int log_file() {
    static const int fd = [] {
        const char* path = std::getenv("QUILLMARSH_STAGE_LOG");
        return path != nullptr && *path != '\0' ? ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
    }();
    return fd;
}

}  // namespace

bool enabled() { return log_file() >= 0; }

void record(std::string_view stage, std::uint32_t rtp_timestamp, Instant at) {
    const int fd = log_file();
    if (fd < 0) return;
    const auto wall = wall_now() - (now() - at);
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(wall.time_since_epoch()).count();
    fmt::memory_buffer line;
    fmt::format_to(std::back_inserter(line), "{} {} {}\n", stage, rtp_timestamp, us);
    // One write per line: lines from several threads and processes never interleave.
    (void)!::write(fd, line.data(), line.size());
}

}  // namespace quillmarsh::runtime::stage_log
