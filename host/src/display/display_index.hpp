#pragma once

#include <cstdint>

namespace quillmarsh::host::display {

// The display index that stands for all displays shown as one picture.
inline constexpr std::uint32_t kAllDisplays = 0xFFFFFFFFu;

}  // namespace quillmarsh::host::display
