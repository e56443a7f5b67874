#pragma once

#include <filesystem>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::exchange {

// "Quillmarsh-clipboard" in the user's own temporary folder: $XDG_RUNTIME_DIR, else a 0700 folder
// of this user under $TMPDIR, refused when another user owns it or it is a symbolic link.
Result<std::filesystem::path> clipboard_items_folder();

}  // namespace quillmarsh::host::exchange
