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
};

ProcessResult run_host(const std::vector<std::string>& args, const ProcessOptions& options = {});

}  // namespace quillmarsh::host::testing
