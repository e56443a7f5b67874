#pragma once

// A child process the caller talks to through its standard input (CreateProcessW with a pipe).
// On this machine posix_spawn; its output and errors go to /dev/null.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::platform {

class ChildProcess {
public:
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess();  // closes the pipe; the child runs on

    // Writes all of `bytes` to the child's standard input; a child that has gone fails it.
    Result<void> write_stdin(std::string_view bytes);
    // Closes the child's standard input, which the child reads as its end.
    void close_stdin();
    // The exit code once the child has ended, without waiting.
    Result<std::optional<int>> try_wait();
    // Waits for the child's end; its exit code.
    Result<int> wait();
    Result<void> kill();
    int pid() const { return pid_; }

private:
    friend Result<ChildProcess> spawn_child(const std::filesystem::path&, const std::vector<std::string>&);
    ChildProcess(int pid, int stdin_fd) : pid_(pid), stdin_fd_(stdin_fd) {}
    int pid_ = -1;
    int stdin_fd_ = -1;
    std::optional<int> exit_code_;
};

// Starts `program` with `arguments` and a pipe on its standard input. Writing to a child that has gone
// fails instead of ending this process (SIGPIPE is ignored from the first call on).
Result<ChildProcess> spawn_child(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// Starts `program` with its standard input closed and reaps it on a thread of its own, so that a
// program that takes its time (a browser, a file manager) leaves no zombie behind.
Result<void> start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace quillmarsh::platform
