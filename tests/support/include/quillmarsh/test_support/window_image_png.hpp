#pragma once

// A window's image as a PNG file, for a person to look at when a picture test fails or passes.

#include <filesystem>

#include "quillmarsh/test_support/x_window_image.hpp"

namespace quillmarsh::test_support {

// False when the file cannot be written.
bool save_png(const WindowImage& image, const std::filesystem::path& path);

}  // namespace quillmarsh::test_support
