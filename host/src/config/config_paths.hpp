#pragma once

// Where the host keeps its files: the configuration folder and the data folder.

#include <filesystem>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::config {

// When set (even to an empty value) it is both folders, unchanged.
inline constexpr const char* kConfigDirVariable = "QUILLMARSH_CONFIG_DIR";

// config.json in the configuration folder. Creates nothing.
Result<std::filesystem::path> config_file_path();
// The folder part of config_file_path. Creates nothing.
Result<std::filesystem::path> config_dir();
// host.log in the data folder. Creates nothing.
Result<std::filesystem::path> log_file_path();

}  // namespace quillmarsh::host::config
