#pragma once

// The system's browser (ShellExecute of an https address). On this machine the program of
// QUILLMARSH_BROWSER_PROGRAM, else xdg-open, is started with the address as its one argument.

#include <filesystem>
#include <string>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::platform {

inline constexpr const char* kBrowserProgramVariable = "QUILLMARSH_BROWSER_PROGRAM";

// The browser's program as a path, found on PATH when the setting names it bare.
Result<std::filesystem::path> browser_program();
// Starts the browser and returns at once; it is not waited for.
Result<void> open_in_browser(const std::string& address);

}  // namespace quillmarsh::platform
