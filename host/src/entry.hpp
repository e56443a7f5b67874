#pragma once

// The host process: parse the command line, set up logging, run the command, end with its code.

#include <string>

#include "cli.hpp"
#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::entry {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitMemoryRestart = 75;
inline constexpr int kExitRemoved = 78;

inline constexpr std::string_view kDisplayHelperRefusal = "The display helper is only used on macOS";

// On when the command's --json is set, except for `pair` with both --json and --run.
bool json_failure_mode(const cli::Cli& cli);

// What the entry prints for a failed command, and the exit code.
struct FailureReport {
    int exit_code = kExitFailure;
    std::string out;  // the JSON failure line, under JSON failure mode
    std::string err;  // "Error: " and the chain text otherwise
};
FailureReport failure_report(const Error& error, bool json_mode);

// The whole process; returns the exit code on success, and ends the process itself on failure.
int host_main(int argc, char** argv);

}  // namespace quillmarsh::host::entry
