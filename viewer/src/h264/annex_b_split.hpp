#pragma once

// Cuts an H.264 Annex B byte stream into access units (NAL units copied, without start codes), for the
// decoder's self-test.

#include <cstdint>
#include <span>
#include <vector>

namespace quillmarsh::viewer::h264 {

using NalUnitBytes = std::vector<std::uint8_t>;

std::vector<std::vector<NalUnitBytes>> split_annex_b(std::span<const std::uint8_t> stream);

}  // namespace quillmarsh::viewer::h264
