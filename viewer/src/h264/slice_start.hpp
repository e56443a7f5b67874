#pragma once

// Whether a NAL unit is a coded slice, and whether it begins its picture: the first bit behind the NAL header
// is H.264's first_mb_in_slice as ue(v) ("1" is 0) or H.265's first_slice_segment_in_pic_flag.

#include <cstdint>
#include <span>

namespace quillmarsh::viewer::h264 {

inline bool is_slice(std::span<const std::uint8_t> nal, bool is_h265) {
    if (nal.empty()) return false;
    if (!is_h265) {
        const std::uint8_t t = nal[0] & 0x1F;
        return t == 1 || t == 5;
    }
    const std::uint8_t t = (nal[0] >> 1) & 0x3F;
    return t <= 9 || (t >= 16 && t <= 21);
}

inline bool begins_picture(std::span<const std::uint8_t> nal, bool is_h265) {
    const std::size_t header = is_h265 ? 2 : 1;
    return is_slice(nal, is_h265) && nal.size() > header && (nal[header] & 0x80);
}

}  // namespace quillmarsh::viewer::h264
