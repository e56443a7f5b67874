#pragma once

#include "quillmarsh/common/error.hpp"
#include "startup/cli.hpp"

namespace quillmarsh::host::update {

// `autostart enable|disable|status`: the operation's message, or "autostart is {}".
Result<void> run_autostart_command(const cli::Autostart& command);

}  // namespace quillmarsh::host::update
