// The stand-in hardware encoder at 1080p as a peer sees it: every picture is out before the next
// one is given, split into slices as low-latency hardware encoders split a picture (several on a
// machine of four or more cores, one on a single core), and each access unit decodes whole.

#include <sched.h>

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "encode/media_foundation_encoder.hpp"
#include "encode/support/av_decoder.hpp"
#include "encode/support/encode_fixtures.hpp"
#include "quillmarsh/runtime/clock.hpp"

namespace quillmarsh::host::encode {
namespace {

constexpr std::uint32_t kWidth = 1920, kHeight = 1080, kFps = 60;

int cores_of_this_thread() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

TEST(HardwareEncoderStandIn, EachPictureLeavesAloneInSlicesEncodedSideBySide) {
    runtime::VirtualClock clock;
    auto gpu = testing::test_gpu(0x8086);
    auto encoder = activate_mft_encoder({kWidth, kHeight, kFps, 8000}, gpu, config::EncoderPreference::Auto);
    ASSERT_TRUE(encoder.has_value()) << encoder.error().chain_text();
    testing::AvDecoder decoder(testing::Codec::H264);
    const int cores = cores_of_this_thread();
    for (std::uint32_t i = 0; i < 3; ++i) {
        auto out = (*encoder)->encode_frame(
            testing::gpu_picture(gpu, testing::synthetic_bgrx(kWidth, kHeight, i, kFps), kWidth, kHeight, runtime::now()),
            false);
        ASSERT_TRUE(out.has_value()) << out.error().chain_text();
        // No later picture is given: an encoder that holds pictures back never gets this one out.
        for (int tries = 0; !*out && tries < 20000; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            out = (*encoder)->drain();
            ASSERT_TRUE(out.has_value()) << out.error().chain_text();
        }
        ASSERT_TRUE(*out) << "picture " << i << " did not come out";
        const auto types = testing::nal_types((*out)->data, testing::Codec::H264);
        const auto slices = std::count_if(types.begin(), types.end(), [](int t) { return t == 1 || t == 5; });
        if (cores == 1) EXPECT_EQ(slices, 1) << "picture " << i;
        if (cores >= 4) EXPECT_GT(slices, 1) << "picture " << i << " on " << cores << " cores";
        const auto pictures = decoder.decode((*out)->data);
        ASSERT_EQ(pictures.size(), 1u) << "picture " << i;
        EXPECT_EQ(pictures[0].width, kWidth);
        EXPECT_EQ(pictures[0].height, kHeight);
    }
}

}  // namespace
}  // namespace quillmarsh::host::encode
