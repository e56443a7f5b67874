#pragma once

// Whole sessions of the test viewer with a running host, one after another, and what the host
// process holds between them (resident memory and threads, from /proc).

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/local_backend/backend_state.hpp"
#include "quillmarsh/local_backend/local_backend.hpp"

namespace quillmarsh::test_support {

struct ProcessFigures {
    std::uint64_t rss_kib = 0;
    std::uint32_t threads = 0;
};

// VmRSS and Threads of /proc/PID/status.
Result<ProcessFigures> process_figures(pid_t pid);

// The names of the process's threads, sorted, for a report of what stayed.
std::vector<std::string> thread_names(pid_t pid);

// The figures once the thread count has stayed the same for `quiet` (idle pools let their threads
// go after a while), or the last ones read when `patience` passes first.
Result<ProcessFigures> settled_figures(pid_t pid, std::chrono::seconds quiet, std::chrono::seconds patience);

// One session from hello to bye: the host's answer, every channel open, the stream-config and the
// first video packet, then bye, until the host's log (`host_log`, its host.log) says the viewer left.
Result<void> run_viewer_session(local_backend::LocalBackend& backend, const local_backend::Device& device,
                                std::string session_id, const std::filesystem::path& host_log);

}  // namespace quillmarsh::test_support
