#include "audio/stereo_converter.hpp"

#include <cmath>

namespace quillmarsh::host::audio {
namespace {

constexpr float kHalfPower = 0.70710677F;
constexpr std::uint64_t kOutputRate = 48000;

struct Frame {
    float left;
    float right;
};

Frame down_mix(const float* c, std::uint64_t channels) {
    const float k = kHalfPower;
    Frame f{};
    switch (channels) {
        case 1: f = {c[0], c[0]}; break;
        case 2: f = {c[0], c[1]}; break;
        case 3: f = {c[0] + k * c[2], c[1] + k * c[2]}; break;
        case 4: f = {c[0] + k * c[2], c[1] + k * c[3]}; break;
        case 5: f = {c[0] + k * c[2] + k * c[3], c[1] + k * c[2] + k * c[4]}; break;
        case 6: f = {c[0] + k * c[2] + k * c[4], c[1] + k * c[2] + k * c[5]}; break;
        case 7: f = {c[0] + k * c[2] + k * c[4] + k * c[5], c[1] + k * c[2] + k * c[4] + k * c[6]}; break;
        default: f = {c[0] + k * c[2] + k * c[4] + k * c[6], c[1] + k * c[2] + k * c[5] + k * c[7]}; break;
    }
    if (channels >= 3) {
        // fmax ignores a NaN operand, so a NaN never becomes the divisor.
        const float d = std::fmax(1.0F, std::fmax(std::fabs(f.left), std::fabs(f.right)));
        f.left /= d;
        f.right /= d;
    }
    return f;
}

}  // namespace

std::int16_t float_to_i16(float value) {
    if (std::isnan(value)) return 0;
    const float clamped = value < -1.0F ? -1.0F : (value > 1.0F ? 1.0F : value);
    return static_cast<std::int16_t>(std::trunc(clamped * 32767.0F));
}

std::vector<std::int16_t> StereoConverter::convert(std::span<const float> samples) {
    std::vector<std::int16_t> out;
    if (samples.empty() || channels_ == 0 || rate_ == 0) return out;
    const std::uint64_t frames = samples.size() / channels_;
    out.reserve(static_cast<std::size_t>(frames * kOutputRate / rate_ * 2 + 4));
    for (std::uint64_t i = 0; i < frames; ++i) {
        const Frame f = down_mix(samples.data() + i * channels_, channels_);
        if (rate_ == kOutputRate) {
            out.push_back(float_to_i16(f.left));
            out.push_back(float_to_i16(f.right));
            continue;
        }
        const Frame p = have_prev_ ? Frame{prev_left_, prev_right_} : f;
        while (phase_ < kOutputRate) {
            const float t = static_cast<float>(phase_) / 48000.0F;
            out.push_back(float_to_i16(p.left + (f.left - p.left) * t));
            out.push_back(float_to_i16(p.right + (f.right - p.right) * t));
            phase_ += rate_;
        }
        phase_ -= kOutputRate;
        prev_left_ = f.left;
        prev_right_ = f.right;
        have_prev_ = true;
    }
    return out;
}

}  // namespace quillmarsh::host::audio
