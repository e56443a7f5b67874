#pragma once

#include <filesystem>

namespace quillmarsh::viewer::home {

// Shows the last received file in the file manager; a failure is logged, never shown.
void show_received_file(const std::filesystem::path& file);

}  // namespace quillmarsh::viewer::home
