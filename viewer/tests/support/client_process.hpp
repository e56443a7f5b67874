#pragma once

// Runs the real quillmarsh-client binary as a child process, for tests of the whole program.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillmarsh::viewer::testing {

struct ProcessResult {
    int exit_code = -1;    // -1 when the process did not exit normally
    int signal = 0;        // the signal that ended it, else 0
    std::string out;
    std::string err;
};

struct ProcessOptions {
    // Set (or, with nullopt, removed) on top of this process's environment.
    std::map<std::string, std::optional<std::string>> environment;
    std::string stdin_text;
};

ProcessResult run_client(const std::vector<std::string>& args, const ProcessOptions& options = {});

}  // namespace quillmarsh::viewer::testing
