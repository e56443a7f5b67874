#pragma once

// Runs the real quillmarsh-host binary as a child process, for tests of whole command lines.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillmarsh::host::testing {

struct ProcessResult {
    int exit_code = -1;  // -1 when the process did not exit normally
    std::string out;
    std::string err;
};

struct ProcessOptions {
    // Set (or, with nullopt, removed) on top of this process's environment.
    std::map<std::string, std::optional<std::string>> environment;
    std::string stdin_text;
    // Runs the host alone in a process namespace of its own (with its own /proc), so that what it
    // does to "every other host" reaches none outside; the result then waits for every process the
    // host started. Needs root; without it the host does not run (exit code 126).
    bool own_process_namespace = false;
    // Standard output goes to this file (such as /dev/full) instead of being captured.
    std::optional<std::string> stdout_file;
    // Standard output is a pipe whose reader has gone, or no descriptor at all.
    bool stdout_reader_gone = false;
    bool stdout_closed = false;
};

ProcessResult run_host(const std::vector<std::string>& args, const ProcessOptions& options = {});

}  // namespace quillmarsh::host::testing
