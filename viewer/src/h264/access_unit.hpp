#pragma once

// One received picture: its NAL units without start codes, in bitstream order.

#include <chrono>
#include <cstdint>
#include <vector>

#include "h264/shared_bytes.hpp"

#include "quillmarsh/common/time.hpp"

namespace quillmarsh::viewer::h264 {

struct AccessUnit {
    std::vector<SharedBytes> nal_units;
    Instant completed_at{};
    std::uint32_t rtp_timestamp = 0;
    bool is_h265 = false;
    bool is_keyframe = false;
};

}  // namespace quillmarsh::viewer::h264
