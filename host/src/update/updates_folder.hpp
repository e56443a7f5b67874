#pragma once

// The `updates` folder: downloaded installers and partial downloads.

#include <filesystem>
#include <optional>
#include <string_view>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::update {

std::filesystem::path updates_folder(const std::filesystem::path& config_folder);

// Deletes every file older than an hour except `keep` (the available release's installer); folders stay.
Result<void> clean_updates_folder(const std::filesystem::path& config_folder, std::optional<std::string_view> keep,
                                  std::filesystem::file_time_type now);

}  // namespace quillmarsh::host::update
