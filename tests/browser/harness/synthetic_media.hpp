#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "quillmarsh/common/error.hpp"

class ISVCEncoder;
struct OpusEncoder;

namespace quillmarsh::tests::browser {

// H.264 (Constrained Baseline, Annex B) of a moving test picture, encoded with OpenH264.
class SyntheticVideo {
public:
    static Result<std::unique_ptr<SyntheticVideo>> create(int width, int height, int fps);
    ~SyntheticVideo();

    // The next frame's access unit; an IDR every second.
    Result<std::vector<std::uint8_t>> next_frame();
    std::uint32_t rtp_samples_per_frame() const { return 90000 / static_cast<std::uint32_t>(fps_); }

private:
    SyntheticVideo(int width, int height, int fps) : width_(width), height_(height), fps_(fps) {}
    void paint();

    int width_, height_, fps_;
    ISVCEncoder* encoder_ = nullptr;
    std::vector<std::uint8_t> picture_;  // I420
    std::uint64_t frame_ = 0;
};

// Opus packets of a 440 Hz stereo tone, 20 ms each.
class SyntheticAudio {
public:
    static constexpr std::uint32_t kSamplesPerPacket = 960;  // 20 ms at 48 kHz

    static Result<std::unique_ptr<SyntheticAudio>> create();
    ~SyntheticAudio();

    Result<std::vector<std::uint8_t>> next_packet();

private:
    SyntheticAudio() = default;

    OpusEncoder* encoder_ = nullptr;
    std::uint64_t sample_ = 0;
};

}  // namespace quillmarsh::tests::browser
