#pragma once

// A screen for a capturing host to show: the root window's background in four colour quadrants
// (X headers stay in the .cpp).

#include <array>
#include <string>

namespace quillmarsh::test_support {

// Top left, top right, bottom left, bottom right, each 0xRRGGBB on a 24-bit screen; false when
// the display cannot be opened.
bool paint_quadrants(const std::string& display, const std::array<unsigned long, 4>& rgb);

}  // namespace quillmarsh::test_support
