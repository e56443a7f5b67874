#pragma once

// Runs a program to its end with its output captured (CreateProcess with CREATE_NO_WINDOW, pipes
// and a wait). On this machine: posix_spawn, two pipes, waitpid.

#include <filesystem>
#include <string>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::platform {

struct CapturedRun {
    int exit_code = 0;  // a program ended by a signal counts as 128 + the signal
    std::string standard_output;
    std::string standard_error;
};

// `program` is a full path: no search path is consulted. Standard input is /dev/null.
Result<CapturedRun> run_captured(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace quillmarsh::platform
