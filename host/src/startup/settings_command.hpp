#pragma once

#include "startup/cli.hpp"
#include "config/config.hpp"
#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::settings_command {

// Saves the stream limits and encoder choice for the agent's next start.
Result<void> run_settings(config::Config& config, const cli::Settings& settings);

}  // namespace quillmarsh::host::settings_command
