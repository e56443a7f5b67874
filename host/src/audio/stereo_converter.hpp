#pragma once

// Turns an output's float samples (any channel count, any rate) into 48 kHz interleaved stereo
// 16-bit samples: fixed down-mix weights, limited to full scale, linear interpolation whose
// position carries from one buffer to the next.

#include <cstdint>
#include <span>
#include <vector>

namespace quillmarsh::host::audio {

// Clamp to -1..1, scale by 32767 and truncate toward zero; NaN gives 0.
std::int16_t float_to_i16(float value);

class StereoConverter {
public:
    StereoConverter(std::uint64_t channels, std::uint32_t rate) : channels_(channels), rate_(rate) {}

    std::vector<std::int16_t> convert(std::span<const float> samples);

private:
    std::uint64_t channels_;
    std::uint64_t phase_ = 0;
    std::uint32_t rate_;
    bool have_prev_ = false;
    float prev_left_ = 0.0F;
    float prev_right_ = 0.0F;
};

}  // namespace quillmarsh::host::audio
