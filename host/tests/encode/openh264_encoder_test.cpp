#include "encode/openh264_encoder.hpp"

#include <gtest/gtest.h>

#include "encode/openh264_library.hpp"
#include "encode/support/av_decoder.hpp"
#include "encode/support/encode_fixtures.hpp"
#include "quillmarsh/common/log.hpp"

namespace quillmarsh::host::encode {
namespace {

using testing::Codec;

capture::CapturedPicture picture(std::uint32_t width, std::uint32_t height, std::uint32_t index) {
    return testing::cpu_picture(testing::synthetic_bgrx(width, height, index, 30), width, height, runtime::now());
}

struct Step {
    const char* what;
    std::uint32_t width, height;
    std::optional<std::uint32_t> bitrate;  // set before the picture
    bool force;
    bool idr;
};

TEST(OpenH264Encoder, IdrPicturesStartEverySequenceAndAnswerRequests) {
    log::Capture logs;
    auto encoder = create_openh264_encoder({320, 240, 30, 1000});
    ASSERT_TRUE(encoder.has_value());
    EXPECT_TRUE(logs.contains("using OpenH264 (software)"));
    EXPECT_TRUE((*encoder)->is_software());
    const Step steps[] = {
        {"first", 320, 240, std::nullopt, false, true},
        {"next", 320, 240, std::nullopt, false, false},
        {"forced", 320, 240, std::nullopt, true, true},
        {"same rate", 320, 240, 1000, false, false},
        {"new rate", 320, 240, 1500, false, true},
        {"new size", 256, 144, std::nullopt, false, true},
        {"after", 256, 144, std::nullopt, false, false},
    };
    std::uint32_t index = 0;
    for (const Step& s : steps) {
        if (s.bitrate) ASSERT_TRUE((*encoder)->set_bitrate(*s.bitrate).has_value());
        auto out = (*encoder)->encode_frame(picture(s.width, s.height, index++), s.force);
        ASSERT_TRUE(out.has_value() && out->has_value()) << s.what;
        EXPECT_EQ((*out)->keyframe, s.idr) << s.what;
        EXPECT_EQ(testing::is_idr((*out)->data, Codec::H264), s.idr) << s.what;
        EXPECT_FALSE((*out)->encode_started.has_value());
        EXPECT_FALSE((*encoder)->drain()->has_value());
    }
    EXPECT_EQ((*encoder)->config(), (EncoderConfig{256, 144, 30, 1500}));
}

TEST(OpenH264Encoder, PicturesItCannotTakeAreErrors) {
    auto encoder = create_openh264_encoder({320, 240, 30, 1000});
    ASSERT_TRUE(encoder.has_value());
    EXPECT_EQ((*encoder)->encode_frame(picture(321, 240, 0), false).error().chain_text(),
              "encoder needs even dimensions");
    EXPECT_EQ((*encoder)->encode_frame(picture(3842, 2160, 0), false).error().chain_text(),
              "openh264 encode: Encoder max resolution 3840x2160 horizontal or 2160x3840 vertical");
    EXPECT_EQ((*encoder)->config().width, 3842u);  // the next picture of that size tries again

    // A GPU picture that cannot be read back is a failure, so a lost device is counted.
    auto gpu = testing::test_gpu(0x8086);
    auto on_gpu = testing::gpu_picture(gpu, testing::synthetic_bgrx(320, 240, 1, 30), 320, 240, runtime::now());
    gpu.device->fail_texture_creations(1);
    auto failed = (*encoder)->encode_frame(on_gpu, false);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().links().front().message, "openh264 encode");
    auto read = (*encoder)->encode_frame(on_gpu, false);
    ASSERT_TRUE(read.has_value() && read->has_value());
    EXPECT_TRUE((*read)->keyframe);
}

TEST(OpenH264Encoder, LibraryParameters) {
    EXPECT_EQ(openh264_threads(0), 4);
    EXPECT_EQ(openh264_threads(2), 2);
    EXPECT_EQ(openh264_threads(64), 8);
    EXPECT_EQ(openh264_target_bps(5000), 5'000'000u);
    EXPECT_EQ(openh264_target_bps(4294967295u), 4294967295u);
}

}  // namespace
}  // namespace quillmarsh::host::encode
