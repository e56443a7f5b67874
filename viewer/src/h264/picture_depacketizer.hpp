#pragma once

// The NAL units of one picture's RTP payloads: H.264 packetization mode 1 and H.265 without DONL.
// Whole and aggregated units point into the payloads; only fragmented units are joined into new buffers.

#include <cstdint>
#include <span>
#include <vector>

#include "h264/shared_bytes.hpp"

namespace quillmarsh::viewer::h264 {

struct DepacketizedPicture {
    std::vector<SharedBytes> nal_units;
    bool is_keyframe = false;
    // Slices arrived but not the one that begins the picture: decoded, it would show a part missing.
    bool missing_first_slice = false;
};

DepacketizedPicture depacketize_picture(std::span<const SharedBytes> payloads, bool is_h265);

// Whether a payload begins a NAL unit: a whole or aggregated unit, or a fragment with the start bit.
bool begins_nal_unit(std::span<const std::uint8_t> payload, bool is_h265);

}  // namespace quillmarsh::viewer::h264
