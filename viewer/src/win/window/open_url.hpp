#pragma once

// Opens an address the page hands over in the desktop's browser: only http and https, and never through a
// shell (the address is the opener's one argument).

#include <filesystem>
#include <string>

namespace quillmarsh::viewer::window {

inline const std::filesystem::path kDefaultUrlOpener = "/usr/bin/xdg-open";

// Whether the opener was started; other schemes are refused with a warning naming the scheme only.
bool open_url(const std::string& address, const std::filesystem::path& opener = kDefaultUrlOpener);

}  // namespace quillmarsh::viewer::window
