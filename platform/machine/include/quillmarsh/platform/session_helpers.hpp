#pragma once

// Starting a copy of the running executable in a user's session on the secure desktop
// (CreateProcessAsUserW with the service's token moved into the session) and ending it again.
// Here: posix_spawn of the own executable with the session in its environment.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::platform {

// A started process; owns a pidfd for it, so ending it can never hit a process that reused its pid.
class ProcessHandle {
public:
    ProcessHandle() = default;
    ProcessHandle(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
    ProcessHandle(ProcessHandle&& other) noexcept;
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    ~ProcessHandle();

    pid_t pid() const { return pid_; }
    // TerminateProcess: SIGKILL through the pidfd; nothing when it has already ended.
    void terminate() const;

private:
    pid_t pid_ = 0;
    int pidfd_ = -1;
};

// The helper gets exactly `standard_input` as fd 0 and `standard_output` as fd 1 (/dev/null where
// none is given), /dev/null as fd 2, and nothing else; `arguments` follow the program name.
Result<ProcessHandle> spawn_session_helper(std::uint32_t session, const std::vector<std::string>& arguments,
                                           std::optional<int> standard_input, std::optional<int> standard_output);

}  // namespace quillmarsh::platform
