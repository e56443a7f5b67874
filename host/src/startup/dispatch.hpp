#pragma once

// Runs the one command that the command line names, with the loaded configuration.

#include <cstdint>
#include <limits>
#include <string_view>

#include "startup/cli.hpp"
#include "config/config.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::host::dispatch {

inline constexpr std::string_view kDisplayHelperRefusal = "The display helper is only used on macOS";

// The display number that asks the bench for every display in one picture.
inline constexpr std::uint32_t kAllDisplays = std::numeric_limits<std::uint32_t>::max();

// Loads config.json, applies --api and hands the command to its handler.
runtime::awaitable<Result<void>> dispatch_host_command(cli::Cli cli);

// `run`'s --fps and --bitrate, clamped, in memory only.
void apply_run_limits(config::Config& config, const cli::Run& run);

// `bench --monitor`: "all" in any letter case, or a decimal display number.
Result<std::uint32_t> bench_display(std::string_view monitor);

}  // namespace quillmarsh::host::dispatch
