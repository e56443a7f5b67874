#include <gtest/gtest.h>

#include <vector>

#include "audio/stereo_converter.hpp"

namespace quillmarsh::host::audio {
namespace {

struct MixCase {
    const char* name;
    std::uint64_t channels;
    std::vector<float> frame;
    std::int16_t left;
    std::int16_t right;
};

TEST(StereoConverter, DownMixesOneFrameAt48k) {
    const std::vector<MixCase> cases = {
        {"six channels, only c3", 6, {0, 0, 0, 0.5F, 0, 0}, 0, 0},
        {"six channels, only c4", 6, {0, 0, 0, 0, 0.5F, 0}, 11584, 0},
        {"four channels scaled to full scale", 4, {0.8F, 0, 0.8F, 0}, 32767, 0},
        {"stereo clipped, not scaled", 2, {1.5F, -1.5F}, 32767, -32767},
        {"stereo NaN", 2, {std::numeric_limits<float>::quiet_NaN(), -1.0F}, 0, -32767},
        {"mono on both sides", 1, {0.25F}, 8191, 8191},
        {"eight channels ignore c3", 8, {0, 0, 0, 1, 0, 0, 0, 0}, 0, 0},
    };
    for (const auto& c : cases) {
        StereoConverter converter(c.channels, 48000);
        const auto out = converter.convert(c.frame);
        ASSERT_EQ(out.size(), 2U) << c.name;
        EXPECT_EQ(out[0], c.left) << c.name;
        EXPECT_EQ(out[1], c.right) << c.name;
    }
}

TEST(StereoConverter, DropsTrailingPartialFrameAndEmptyInput) {
    StereoConverter converter(2, 48000);
    EXPECT_EQ(converter.convert(std::vector<float>{0.1F, 0.2F, 0.3F, 0.4F, 0.5F, 0.6F, 0.7F}).size(), 6U);
    EXPECT_TRUE(converter.convert({}).empty());
    EXPECT_TRUE(StereoConverter(0, 48000).convert(std::vector<float>{1.0F}).empty());
    EXPECT_TRUE(StereoConverter(2, 0).convert(std::vector<float>{1.0F, 1.0F}).empty());
}

TEST(StereoConverter, ResamplesWithoutDriftAndStartsFromTheFirstFrame) {
    StereoConverter converter(2, 44100);
    std::uint64_t in_frames = 0;
    std::uint64_t out_frames = 0;
    for (int call = 0; call < 100; ++call) {
        const std::uint64_t frames = 441 + static_cast<std::uint64_t>(call % 3);
        std::vector<float> buffer(frames * 2, 0.5F);
        const auto out = converter.convert(buffer);
        if (call == 0) {
            // The first frame is interpolated against itself: no ramp up from zero.
            EXPECT_EQ(out[0], 16383);
        }
        in_frames += frames;
        out_frames += out.size() / 2;
        const std::uint64_t expected = in_frames * 48000 / 44100;
        EXPECT_LE(out_frames, expected + 1);
        EXPECT_GE(out_frames + 1, expected);
    }
}

TEST(StereoConverter, HalvesA96kSource) {
    StereoConverter converter(1, 96000);
    EXPECT_EQ(converter.convert(std::vector<float>(960, 0.0F)).size(), 960U);
}

}  // namespace
}  // namespace quillmarsh::host::audio
