#pragma once

// Linear interpolation of interleaved stereo from one rate to another, continuous across blocks.

#include <array>
#include <span>
#include <vector>

namespace quillmarsh::viewer::audio {

class AudioResampler {
public:
    // `step` input frames for each output frame.
    explicit AudioResampler(double step = 1.0) : step_(step) {}
    std::vector<float> process(std::span<const float> input);

private:
    double step_;
    double pos_ = 0;  // of the next output frame, in input frames from the next block's start; -1 is prev
    std::array<float, 2> prev_{0, 0};
};

}  // namespace quillmarsh::viewer::audio
