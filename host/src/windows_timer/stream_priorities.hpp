#pragma once

// What a stream raises for as long as it runs: the process's priority class, the compositor's
// multimedia scheduling, the GPU scheduling class (realtime through the priority service's
// gpu-priority pipe, else set by the host itself) and the 1 ms timer. The classes are process-wide,
// so streams hold them: the first hold raises, the last release restores what the first found.
// Both block for seconds at most (the service start and its answer): run them as blocking jobs.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::windows_timer {

// The priority service's answer and its pipe, shared with the reply reader thread.
struct GpuPriorityReply;

struct PriorityGuard {
    std::shared_ptr<GpuPriorityReply> gpu_pipe;  // kept open until release, answered or not
    bool restore_gpu_class = false;
    int previous_gpu_class = 2;
    std::uint32_t previous_process_class = 0x20;
};

struct RaisedPriorities {
    PriorityGuard guard;
    Result<void> timer;  // the 1 ms timer, or why Windows refused it
};

RaisedPriorities raise_stream_priorities();
// Closes the pipe (ending a reader that still waits), then puts the classes back.
void restore_priorities(PriorityGuard guard);

void log_priority_service_note(std::string_view text);

// A stream's share of the raised priorities; its timer result is the first hold's.
struct PriorityHold {
    Result<void> timer;
};
PriorityHold hold_stream_priorities();
void release_stream_priorities();

}  // namespace quillmarsh::host::windows_timer
