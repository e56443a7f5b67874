#pragma once

// The dispatcher's side of `update check|later|download`: which step runs, what is printed.

#include "config/config.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "startup/cli.hpp"

namespace quillmarsh::host::update {

runtime::awaitable<Result<void>> run_update_command(const config::Config& config, cli::Update command);

}  // namespace quillmarsh::host::update
