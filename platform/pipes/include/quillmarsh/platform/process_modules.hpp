#pragma once

// What another process carries besides its image: its environment block (read from its PEB on
// Windows) and its loaded modules (EnumProcessModulesEx). Here both come from /proc, which only
// the process's own user and the system may read.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::platform {

// The NAME=value entries the process was started with.
Result<std::vector<std::string>> process_environment(pid_t pid);

// The files the process has mapped executable, each once, in address order; a file removed since
// it was mapped keeps the kernel's " (deleted)" mark.
Result<std::vector<std::filesystem::path>> process_modules(pid_t pid);

// The same list from the text of a /proc/<pid>/maps file.
std::vector<std::filesystem::path> modules_from_maps(std::string_view maps);

}  // namespace quillmarsh::platform
