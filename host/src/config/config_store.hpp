#pragma once

// Writing config.json, and forgetting the pairing.

#include <string>
#include <string_view>

#include "config/config.hpp"
#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::config {

// config.json's text: indented by two spaces, every member written, no line break at the end.
std::string render_config(const Config& config);

// Writes config.json through the private write.
Result<void> save_config(const Config& config);

// Drops the pairing and the pending link confirmation, saves config.json, then removes
// account.json and runtime-status.json; nothing is removed when the save fails.
Result<void> clear_pairing(Config& config);

}  // namespace quillmarsh::host::config
