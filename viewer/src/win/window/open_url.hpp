#pragma once

// Opens an address the page hands over in the desktop's browser: only http and https, and never through a
// shell (the address is the opener's one argument).

#include <filesystem>
#include <string>

#include "quillmarsh/platform/system_browser.hpp"

namespace quillmarsh::viewer::window {

// Whether the opener (the system browser's stand-in unless given) was started; other schemes are refused
// with a warning naming the scheme only.
bool open_url(const std::string& address,
              const std::filesystem::path& opener = platform::browser_program().value_or("xdg-open"));

}  // namespace quillmarsh::viewer::window
