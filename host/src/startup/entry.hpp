#pragma once

// The host process: parse the command line, set up logging, run the command, end with its code.

#include <string>

#include "startup/cli.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::host::entry {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitMemoryRestart = 75;
inline constexpr int kExitRemoved = 78;

// On when the command's --json is set, except for `pair` with both --json and --run.
bool json_failure_mode(const cli::Cli& cli);

// What the entry prints for a failed command, and the exit code.
struct FailureReport {
    int exit_code = kExitFailure;
    std::string out;  // the JSON failure line, under JSON failure mode
    std::string err;  // "Error: " and the chain text otherwise
};
FailureReport failure_report(const Error& error, bool json_mode);

// The asynchronous main for an accepted command line: logging, the dispatcher, the outcome.
// Returns only when the command succeeded; every failure ends the process from inside it.
runtime::awaitable<void> host_main(cli::Cli cli);

// The process: parses the command line (help, version and refusals end it there), builds the
// runtime, runs host_main on it and returns exit code 0 once the runtime has shut down.
int build_runtime(int argc, char** argv);

}  // namespace quillmarsh::host::entry
