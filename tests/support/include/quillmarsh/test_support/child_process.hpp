#pragma once

// A program started by a test with pipes on its standard input and output and its standard error
// in a file; killed and reaped when the object goes. Its standard error then goes into the test's
// output when the test has failed or it holds a sanitizer report.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmarsh::test_support {

// Environments below: NAME=value entries replace the test's own of that name; a bare NAME removes it.
class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment = {});
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    void write_line(const std::string& line);
    void close_input();
    // The next line of its output; none when it ends or nothing comes within `patience`
    // (a guard against hanging, never a measurement).
    std::optional<std::string> read_line(std::chrono::milliseconds patience = std::chrono::seconds(10));
    // Its output reached its end: no line will come any more.
    bool output_ended() const { return output_ended_; }
    // Waits for it to end; its exit code, -1 when it was killed by a signal.
    int wait();
    void kill();
    // All it wrote to standard error so far.
    std::string error_output() const;

private:
    std::filesystem::path program_;
    std::filesystem::path error_file_;
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string pending_;
    bool reaped_ = false;
    bool output_ended_ = false;
};

// Runs a program to its end; its exit code and everything it wrote to standard error.
struct ProgramRun {
    int exit_code = -1;
    std::string error_output;
};
ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment = {});

// Reads a child's standard output and error, both at once, until both end; closes both.
void read_to_end(int out_fd, int err_fd, std::string& out, std::string& err);

// Runs a program to its end with `input` on its standard input: its exit code (-1 after a
// signal), the signal that ended it (else 0) and both its outputs.
struct CapturedRun {
    int exit_code = -1;
    int signal = 0;
    std::string out;
    std::string err;
};
CapturedRun run_captured(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, const std::string& input);

}  // namespace quillmarsh::test_support
