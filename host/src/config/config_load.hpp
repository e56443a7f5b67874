#pragma once

// Reading config.json at the start of every command.

#include <filesystem>
#include <string_view>

#include "config/config.hpp"
#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::config {

// config.json's text as one Config: missing members take their defaults (settingsRevision 0),
// unknown ones are ignored; `path` names the file in the error.
Result<Config> parse_config(std::string_view text, const std::filesystem::path& path);

// Brings a file below the current settings revision up to it.
void migrate_settings(Config& config);

// The defaults when config.json is missing (nothing is written); a migrated file is saved, and a
// failed save is ignored.
Result<Config> load_config();

}  // namespace quillmarsh::host::config
