#pragma once

// The four steps of `link`, with their text and --json output and exit codes.

#include <string>

#include "startup/cli.hpp"
#include "config/config.hpp"
#include "link/link.hpp"

namespace quillmarsh::host::link {

// `Linked "{name}" to {e-mail or "your Quillmarsh account"}.`
std::string linked_text(const Linked& linked);
// 0 linked, 2 ignored, 1 failed.
int finish_exit_code(const LinkOutcome& outcome);

// `finish` always ends the process; `begin --json` ends it after a failure.
runtime::awaitable<Result<void>> run_link(config::Config& config, cli::Link command);

}  // namespace quillmarsh::host::link
