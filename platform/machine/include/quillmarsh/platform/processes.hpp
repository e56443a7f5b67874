#pragma once

// Processes: the own executable, starting detached programs, listing and ending other processes.
// On this machine: /proc, posix_spawn and signals.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::platform {

std::uint32_t current_process_id();

// The path of the running executable.
Result<std::filesystem::path> current_executable();

struct SpawnOptions {
    std::vector<std::string> arguments;  // without the program name
    // The whole environment as NAME=value entries; none inherits the current one.
    std::optional<std::vector<std::string>> environment;
    bool null_stdio = false;         // standard input, output and error on /dev/null; otherwise inherited
    bool new_process_group = false;  // Ctrl-C of the console does not reach it
};

// The arguments this process was started with, without the program name.
std::vector<std::string> current_arguments();

// Starts `program` without waiting for it; its id.
Result<std::uint32_t> spawn_detached(const std::filesystem::path& program, const SpawnOptions& options);

// The current environment as NAME=value entries.
std::vector<std::string> current_environment();

// Ids of all processes, at most `limit` of them.
std::vector<std::uint32_t> process_ids(std::size_t limit);

// The executable of process `pid`; none when it cannot be read (gone, or not ours to inspect).
std::optional<std::filesystem::path> process_image_path(std::uint32_t pid);

// Ends process `pid` at once (SIGKILL); the exit code is Windows' notion and only documents intent.
Result<void> terminate_process(std::uint32_t pid);

}  // namespace quillmarsh::platform
