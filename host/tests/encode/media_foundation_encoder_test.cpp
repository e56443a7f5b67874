#include "encode/media_foundation_encoder.hpp"

#include <gtest/gtest.h>

#include "encode/support/av_decoder.hpp"
#include "encode/support/encode_fixtures.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/clock.hpp"

namespace quillmarsh::host::encode {
namespace {

using namespace std::chrono_literals;
namespace g = mf::guids;
using config::EncoderPreference;

constexpr std::uint32_t kWidth = 160, kHeight = 96;

class MediaFoundation : public ::testing::Test {
protected:
    ~MediaFoundation() override { mf::set_simulated_media_foundation({}); }

    void machine(std::vector<mf::SimulatedTransform> transforms) {
        mf::SimulatedMediaFoundation m;
        m.transforms = std::move(transforms);
        mf::set_simulated_media_foundation(m);
    }
    Result<VideoEncoderPtr> activate(std::optional<capture::d3d11::DevicePair> device, std::uint32_t kbps = 5000) {
        return activate_mft_encoder({kWidth, kHeight, 60, kbps}, device, EncoderPreference::Auto);
    }
    capture::CapturedPicture picture(std::uint32_t index, runtime::Instant at, bool on_gpu = true) {
        auto bgrx = testing::synthetic_bgrx(kWidth, kHeight, index, 60);
        return on_gpu ? testing::gpu_picture(gpu, bgrx, kWidth, kHeight, at)
                      : testing::cpu_picture(std::move(bgrx), kWidth, kHeight, at);
    }

    runtime::VirtualClock clock;
    capture::d3d11::DevicePair gpu = testing::test_gpu(0x8086);
};

TEST_F(MediaFoundation, TheNameTellsThePipeline) {
    struct Case {
        bool aware, device;
        std::string_view name;
    };
    for (Case c : {Case{true, true, "Media Foundation (GPU pipeline)"}, Case{true, false, "Media Foundation (hardware)"},
                   Case{false, true, "Media Foundation (hardware)"}}) {
        mf::SimulatedTransform t;
        t.d3d11_aware = c.aware;
        machine({t});
        auto encoder = activate(c.device ? std::optional(gpu) : std::nullopt);
        ASSERT_TRUE(encoder.has_value()) << encoder.error().chain_text();
        EXPECT_EQ((*encoder)->name(), c.name);
        EXPECT_EQ(mf::simulated_transform_record(0).gpu_attached, c.aware && c.device);
    }
}

TEST_F(MediaFoundation, ActivationAsksForLowLatencyCbrBaselineInLimitedRange) {
    log::Capture logs;
    machine({mf::SimulatedTransform{}});
    ASSERT_TRUE(activate(gpu, 5000).has_value());
    const auto record = mf::simulated_transform_record(0);
    EXPECT_EQ(record.codec_values.at(g::CODECAPI_AVEncCommonRateControlMode).ulVal, 0u);
    EXPECT_EQ(record.codec_values.at(g::CODECAPI_AVEncCommonMeanBitRate).ulVal, 5'000'000u);
    EXPECT_EQ(record.codec_values.at(g::CODECAPI_AVEncCommonRealTime).boolVal, mf::VARIANT_TRUE);
    EXPECT_EQ(record.codec_values.at(g::CODECAPI_AVEncMPVGOPSize).ulVal, 36'000u);
    std::uint32_t value = 0;
    record.output_type->GetUINT32(g::MF_MT_AVG_BITRATE, &value);
    EXPECT_EQ(value, 5'000'000u);
    record.output_type->GetUINT32(g::MF_MT_VIDEO_NOMINAL_RANGE, &value);
    EXPECT_EQ(value, 2u);
    record.input_type->GetUINT32(g::MF_MT_YUV_MATRIX, &value);
    EXPECT_EQ(value, 2u);
    std::uint64_t size = 0;
    record.input_type->GetUINT64(g::MF_MT_FRAME_SIZE, &size);
    EXPECT_EQ(size, (std::uint64_t{kWidth} << 32) | kHeight);
    EXPECT_TRUE(logs.contains("Media Foundation encoder: Quillmarsh x264 H.264 encoder"));

    mf::SimulatedTransform refusing;
    refusing.refused_codec_values = {g::CODECAPI_AVLowLatencyMode, g::CODECAPI_AVEncMPVGOPSize};
    machine({refusing});
    ASSERT_TRUE(activate(gpu, 4294968).has_value());
    EXPECT_EQ(mf::simulated_transform_record(0).codec_values.at(g::CODECAPI_AVEncCommonMeanBitRate).ulVal, 0xFFFFFFFFu);
    EXPECT_TRUE(logs.contains("hardware encoder rejected real-time setting " + mf::guid_text(g::CODECAPI_AVLowLatencyMode)));
    EXPECT_TRUE(logs.contains("codec api " + mf::guid_text(g::CODECAPI_AVEncMPVGOPSize) + " rejected: "));
}

TEST_F(MediaFoundation, FailingCandidatesAreLoggedJoinedAndShutDown) {
    log::Capture logs;
    mf::SimulatedTransform activation, input_type, unlock, synchronous;
    activation.failing_steps = {"ActivateObject"};
    input_type.failing_steps = {"SetInputType"};
    unlock.failing_steps = {"AsyncUnlock"};
    synchronous.asynchronous = false;
    machine({activation, input_type, unlock, synchronous});
    auto encoder = activate(gpu);
    ASSERT_FALSE(encoder.has_value());
    EXPECT_EQ(encoder.error().chain_text(),
              "all hardware MFTs failed: activate MFT: Unspecified error (HRESULT 0x80004005); set input type: The "
              "parameter is incorrect (HRESULT 0x80070057); async unlock: Unspecified error (HRESULT 0x80004005); MFT "
              "is not asynchronous");
    EXPECT_EQ(logs.count("hardware MFT candidate failed: "), 4u);
    EXPECT_TRUE(mf::simulated_transform_record(1).shut_down);

    machine({activation, mf::SimulatedTransform{}});
    EXPECT_TRUE(activate(gpu).has_value());
    EXPECT_FALSE(mf::simulated_transform_record(1).shut_down);

    struct Case {
        mf::SimulatedMediaFoundation machine;
        const char* text;
    };
    const Case cases[] = {{{true, false, {}}, "MFStartup: Unspecified error (HRESULT 0x80004005)"},
                          {{false, true, {}}, "MFTEnumEx: Unspecified error (HRESULT 0x80004005)"},
                          {{false, false, {}}, "no hardware H.264 encoder MFT on this machine"}};
    for (const Case& c : cases) {
        mf::set_simulated_media_foundation(c.machine);
        EXPECT_EQ(activate(gpu).error().chain_text(), c.text);
    }
}

TEST_F(MediaFoundation, EventsTimestampsAndKeyframes) {
    struct Case {
        const char* name;
        mf::SimulatedTransform transform;
        bool on_gpu;
    };
    mf::SimulatedTransform plain, change, untimed;
    change.stream_change_first = true;
    untimed.sample_time = false;
    for (const Case& c : {Case{"gpu", plain, true}, Case{"cpu", plain, false}, Case{"stream change", change, true},
                          Case{"no sample time", untimed, true}}) {
        SCOPED_TRACE(c.name);
        machine({c.transform});
        auto encoder = activate(gpu);
        ASSERT_TRUE(encoder.has_value());
        testing::AvDecoder decoder(testing::Codec::H264);
        const runtime::Instant t0 = clock.now();
        std::vector<EncoderOutput> outputs;
        for (std::uint32_t i = 0; i < 6; ++i) {
            auto out = (*encoder)->encode_frame(picture(i, t0 + i * 10ms, c.on_gpu), i == 3);
            ASSERT_TRUE(out.has_value()) << out.error().chain_text();
            if (*out) outputs.push_back(std::move(**out));
        }
        while (auto out = (*encoder)->drain()) {
            if (!*out) break;
            outputs.push_back(std::move(**out));
        }
        ASSERT_EQ(outputs.size(), 6u);
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            EXPECT_EQ(outputs[i].captured_at, t0 + i * 10ms);
            EXPECT_EQ(outputs[i].keyframe, i == 0 || i == 3) << i;
            EXPECT_EQ(testing::is_idr(outputs[i].data, testing::Codec::H264), i == 0 || i == 3) << i;
            ASSERT_EQ(decoder.decode(outputs[i].data).size(), 1u);
        }
    }
}

TEST_F(MediaFoundation, SampleTimesStartAtOneAndStrictlyIncrease) {
    machine({mf::SimulatedTransform{}});
    auto encoder = activate(gpu);
    ASSERT_TRUE(encoder.has_value());
    const runtime::Instant t0 = clock.now();
    auto first = (*encoder)->encode_frame(picture(0, t0), false);
    ASSERT_TRUE(first.has_value() && first->has_value());
    auto second = (*encoder)->encode_frame(picture(1, t0 + 10ms), false);
    auto third = (*encoder)->encode_frame(picture(2, t0 + 10ms), false);
    ASSERT_TRUE(second.has_value() && third.has_value());
    auto record = mf::simulated_transform_record(0);
    EXPECT_EQ(record.input_times, (std::vector<std::int64_t>{1, 100'000, 100'001}));
    EXPECT_EQ(record.input_durations, (std::vector<std::int64_t>{166'666, 166'666, 166'666}));
}

TEST_F(MediaFoundation, WithoutNeedInputEveryPictureWaitsOneIntervalAndIsDropped) {
    log::Capture logs;
    mf::SimulatedTransform silent;
    silent.sends_need_input = false;
    machine({silent});
    auto encoder = activate(gpu);
    ASSERT_TRUE(encoder.has_value());
    const runtime::Instant start = clock.now();
    auto out = (*encoder)->encode_frame(picture(0, start), false);
    ASSERT_TRUE(out.has_value());
    EXPECT_FALSE(out->has_value());
    EXPECT_GE(clock.now() - start, 16ms);
    EXPECT_LE(clock.now() - start, 18ms);
    EXPECT_TRUE(logs.contains("encoder not accepting input; dropping frame"));
}

TEST_F(MediaFoundation, WithoutCodecApiItStreamsAndARateChangeOnlyUpdatesConfig) {
    mf::SimulatedTransform bare;
    bare.has_codec_api = false;
    machine({bare});
    auto encoder = activate(gpu);
    ASSERT_TRUE(encoder.has_value());
    EXPECT_TRUE((*encoder)->set_bitrate(9000).has_value());
    EXPECT_EQ((*encoder)->config().bitrate_kbps, 9000u);
    auto first = (*encoder)->encode_frame(picture(0, clock.now()), false);
    ASSERT_TRUE(first.has_value() && first->has_value());
    EXPECT_EQ(mf::simulated_transform_record(0).force_keyframes, 0);
}

TEST_F(MediaFoundation, ARefusedRateIsNotShownAsInForce) {
    mf::SimulatedTransform refusing;
    refusing.refused_codec_values = {g::CODECAPI_AVEncCommonMeanBitRate};
    machine({refusing});
    auto encoder = activate(gpu, 5000);
    ASSERT_TRUE(encoder.has_value());
    auto changed = (*encoder)->set_bitrate(7000);
    ASSERT_FALSE(changed.has_value());
    EXPECT_EQ(changed.error().chain_text(), "set bitrate: The parameter is incorrect (HRESULT 0x80070057)");
    EXPECT_EQ((*encoder)->config().bitrate_kbps, 5000u);
}

TEST_F(MediaFoundation, AnotherPictureSizeNeedsANewEncoder) {
    machine({mf::SimulatedTransform{}});
    auto encoder = activate(gpu);
    ASSERT_TRUE(encoder.has_value());
    auto other = testing::gpu_picture(gpu, std::vector<std::uint8_t>(64 * 64 * 4), 64, 64, clock.now());
    EXPECT_EQ((*encoder)->encode_frame(other, false).error().chain_text(),
              "frame size changed to 64x64; encoder must be recreated");
}

// The CPU pipeline takes a memory buffer a picture: a buffer let go of lends its memory to the next of its
// size instead of fresh pages each picture, and never to one still held or of another size.
TEST(MediaFoundationMemory, ABufferLetGoOfLendsItsMemoryToTheNextOfItsSize) {
    constexpr std::uint32_t kPicture = 1920 * 1080 * 3 / 2;
    const auto memory = [](const std::shared_ptr<mf::MediaBuffer>& buffer) {
        std::uint8_t* data = nullptr;
        std::uint32_t max_length = 0;
        EXPECT_EQ(buffer->Lock(&data, &max_length, nullptr), mf::S_OK);
        buffer->Unlock();
        return std::pair{data, max_length};
    };
    std::shared_ptr<mf::MediaBuffer> first, second, other;
    ASSERT_EQ(mf::MFCreateMemoryBuffer(kPicture, &first), mf::S_OK);
    ASSERT_EQ(mf::MFCreateMemoryBuffer(kPicture, &second), mf::S_OK);
    const auto [first_data, first_length] = memory(first);
    EXPECT_EQ(first_length, kPicture);
    EXPECT_NE(memory(second).first, first_data);
    // Fresh memory reads as zeros; the same memory again still holds what was written.
    for (const std::uint32_t at : {0u, kPicture / 2, kPicture - 1}) first_data[at] = 0x5A;
    first.reset();
    ASSERT_EQ(mf::MFCreateMemoryBuffer(kPicture / 2, &other), mf::S_OK);
    EXPECT_NE(memory(other).first, first_data);
    EXPECT_EQ(memory(other).second, kPicture / 2);
    ASSERT_EQ(mf::MFCreateMemoryBuffer(kPicture, &first), mf::S_OK);
    ASSERT_EQ(memory(first).first, first_data);
    for (const std::uint32_t at : {0u, kPicture / 2, kPicture - 1}) EXPECT_EQ(first_data[at], 0x5A) << at;
    EXPECT_EQ(first->current_length(), 0u);
}

}  // namespace
}  // namespace quillmarsh::host::encode
