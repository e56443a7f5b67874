#pragma once

// Where the host's log lines go for the command being run.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "startup/cli.hpp"
#include "quillmarsh/common/log.hpp"

namespace quillmarsh::host::entry {

// A host.log larger than this at start begins empty; it is never rotated while the host runs.
inline constexpr std::uintmax_t kLogFileLimit = 5 * 1024 * 1024;

// host.log at `path` (its folders created), appended to or begun empty by the size rule;
// nullptr when it cannot be used.
std::shared_ptr<log::Sink> open_log_file(const std::filesystem::path& path);

// `run --background`: host.log, silently falling back to the console; --json: standard error;
// everything else: standard output.
std::shared_ptr<log::Sink> log_sink_for(const cli::Cli& cli);

// The filter from QUILLMARSH_LOG and the sink for the command, installed for the whole process.
void install_logging(const cli::Cli& cli);

}  // namespace quillmarsh::host::entry
