#include "audio/audio_resampler.hpp"

#include <cmath>

namespace quillmarsh::viewer::audio {

std::vector<float> AudioResampler::process(std::span<const float> input) {
    const std::size_t frames = input.size() / 2;
    std::vector<float> out;
    if (step_ > 0) out.reserve(static_cast<std::size_t>((static_cast<double>(frames) + 1) / step_ + 1) * 2);
    while (step_ > 0 && pos_ < static_cast<double>(frames) - 1) {
        const double base = std::floor(pos_);
        const auto i = static_cast<std::ptrdiff_t>(base);
        const auto f = static_cast<float>(pos_ - base);
        for (std::size_t c = 0; c < 2; ++c) {
            const float a = i < 0 ? prev_[c] : input[static_cast<std::size_t>(i) * 2 + c];
            const float b = input[static_cast<std::size_t>(i + 1) * 2 + c];
            out.push_back(a + (b - a) * f);
        }
        pos_ += step_;
    }
    pos_ -= static_cast<double>(frames);
    if (frames > 0) prev_ = {input[(frames - 1) * 2], input[(frames - 1) * 2 + 1]};
    return out;
}

}  // namespace quillmarsh::viewer::audio
