#pragma once

// One home window per user and data folder: a second one wakes the first through a named event and ends.

#include <filesystem>
#include <optional>
#include <string>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/platform/named_event.hpp"

namespace quillmarsh::viewer::window {

// "Quillmarsh.Viewer.Home." and the SHA-256 of the lower-cased data folder path, in hex.
std::string home_event_name(const std::filesystem::path& data_folder);

// The event when this process is the first home window; none when another one runs (it has been woken).
Result<std::optional<platform::NamedEvent>> claim_home_window(const std::filesystem::path& data_folder);

}  // namespace quillmarsh::viewer::window
