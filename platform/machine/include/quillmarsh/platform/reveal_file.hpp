#pragma once

// Shows a file in the file manager ("explorer.exe /select,PATH"). On this machine the program of
// QUILLMARSH_REVEAL_PROGRAM, else xdg-open, opens the file's folder.

#include <filesystem>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::platform {

inline constexpr const char* kRevealProgramVariable = "QUILLMARSH_REVEAL_PROGRAM";

// Starts the program and returns at once; it is not waited for.
Result<void> reveal_file(const std::filesystem::path& file);

}  // namespace quillmarsh::platform
