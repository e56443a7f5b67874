#pragma once

// The decode self-test: an H.264 Annex B file through the GPU decoder and a window-less renderer, the
// last frame written as a PPM picture; no network, no session, no window.

#include <filesystem>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::viewer::window {

// Prints "access units {} · decoded {} · GPU decode {} · wrote {}" on success.
Result<void> selftest_decode(const std::filesystem::path& input, const std::filesystem::path& output);

}  // namespace quillmarsh::viewer::window
