#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "encode/support/av_decoder.hpp"
#include "encode/support/encode_fixtures.hpp"
#include "quillmarsh/gpu_encoder/gpu_encoder.h"
#include "quillmarsh/gpu_encoder/nvenc_api.h"

namespace quillmarsh::host::encode {
namespace {

using testing::FakeRuntimes;

constexpr std::uint32_t kWidth = 128, kHeight = 96;

class NvencBackend : public ::testing::Test {
protected:
    void TearDown() override { nvenc_destroy(session); }

    void open(bool hevc = false) {
        session = (hevc ? nvenc_create_h265 : nvenc_create_h264)(gpu.device.get(), kWidth, kHeight, 30, 2000);
        ASSERT_NE(session, nullptr) << nvenc_last_error();
    }
    capture::d3d11::TexturePtr texture(std::uint32_t index) {
        return testing::nv12_texture(gpu, testing::synthetic_bgrx(kWidth, kHeight, index, 30), kWidth, kHeight);
    }
    int submit(const capture::d3d11::TexturePtr& t, std::uint64_t timestamp, int keyframe = 0) {
        return nvenc_submit_frame(session, t->header(), timestamp, 333333, keyframe);
    }
    int read(std::vector<std::uint8_t>* bytes = nullptr, std::uint64_t* timestamp = nullptr, int* keyframe = nullptr) {
        const std::uint8_t* data = nullptr;
        std::uint64_t size = 0, ts = 0;
        int key = 0;
        const int status = nvenc_read_output(session, &data, &size, &ts, &key);
        if (status == 0 && bytes != nullptr) bytes->assign(data, data + size);
        if (timestamp != nullptr) *timestamp = ts;
        if (keyframe != nullptr) *keyframe = key;
        return status;
    }
    // Reads until the worker has finished the oldest picture.
    int read_when_done(std::vector<std::uint8_t>* bytes, std::uint64_t* timestamp = nullptr, int* keyframe = nullptr) {
        for (int i = 0; i < 10000; ++i) {
            const int status = read(bytes, timestamp, keyframe);
            if (status != 1) return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 1;
    }
    void refuse(const char* call, int status) { fakes.nvenc<void (*)(const char*, int)>("fake_nvenc_refuse")(call, status); }
    void hold(bool on) { fakes.nvenc<void (*)(int)>("fake_nvenc_hold_completions")(on ? 1 : 0); }
    int held() { return fakes.nvenc<int (*)()>("fake_nvenc_held_count")(); }

    FakeRuntimes fakes;
    capture::d3d11::DevicePair gpu = testing::test_gpu(0x10DE);
    void* session = nullptr;
};

TEST_F(NvencBackend, SlotsCycleAndAReadBeforeCompletionReturnsOne) {
    open();
    EXPECT_EQ(read(), 1);
    auto a = texture(0), b = texture(1), c = texture(2);
    hold(true);
    EXPECT_EQ(submit(a, 1), 0);
    EXPECT_EQ(submit(b, 2), 0);
    EXPECT_EQ(submit(c, 3), 1);
    EXPECT_EQ(fakes.nvenc_count("submitted"), 2);
    while (held() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(read(), 1);
    EXPECT_EQ(fakes.nvenc_count("registrations"), 2);
    hold(false);
    std::vector<std::uint8_t> bytes;
    std::uint64_t timestamp = 0;
    int keyframe = 0;
    EXPECT_EQ(read_when_done(&bytes, &timestamp, &keyframe), 0);
    EXPECT_EQ(timestamp, 1u);
    EXPECT_EQ(keyframe, 1);
    EXPECT_EQ(fakes.nvenc_count("registrations"), 1);
    EXPECT_EQ(submit(c, 3), 0);
    EXPECT_EQ(read_when_done(&bytes, &timestamp), 0);
    EXPECT_EQ(timestamp, 2u);
    EXPECT_EQ(read_when_done(&bytes, &timestamp), 0);
    EXPECT_EQ(timestamp, 3u);
    EXPECT_EQ(read(), 1);
}

TEST_F(NvencBackend, ConfiguresLowLatencyCbrWithLimitedRangeBt601) {
    open(true);
    NV_ENC_CONFIG config{};
    fakes.nvenc<void (*)(NV_ENC_CONFIG*)>("fake_nvenc_last_config")(&config);
    EXPECT_EQ(config.gopLength, NVENC_INFINITE_GOPLENGTH);
    EXPECT_EQ(config.frameIntervalP, 1);
    EXPECT_EQ(config.rcParams.rateControlMode, unsigned(NV_ENC_PARAMS_RC_CBR));
    EXPECT_EQ(config.rcParams.averageBitRate, 2'000'000u);
    EXPECT_EQ(config.rcParams.maxBitRate, 2'000'000u);
    EXPECT_EQ(config.rcParams.vbvBufferSize, 133'332u);
    EXPECT_EQ(config.rcParams.zeroReorderDelay, 1u);
    const auto& hevc = config.encodeCodecConfig.hevcConfig;
    EXPECT_EQ(hevc.idrPeriod, NVENC_INFINITE_GOPLENGTH);
    EXPECT_EQ(hevc.repeatSPSPPS, 1u);
    EXPECT_EQ(hevc.chromaFormatIDC, 1u);
    EXPECT_EQ(hevc.hevcVUIParameters.videoFullRangeFlag, 0u);
    EXPECT_EQ(hevc.hevcVUIParameters.videoFormat, 5u);
    EXPECT_EQ(hevc.hevcVUIParameters.colourMatrix, 6u);
    EXPECT_EQ(hevc.hevcVUIParameters.colourPrimaries, 6u);
    EXPECT_EQ(hevc.hevcVUIParameters.transferCharacteristics, 6u);
}

TEST_F(NvencBackend, ForcedKeyframesAreIdrPicturesWithParameterSets) {
    open();
    auto t0 = texture(0), t1 = texture(1), t2 = texture(2);
    std::vector<std::uint8_t> bytes;
    int keyframe = 0;
    ASSERT_EQ(submit(t0, 1, 1), 0);
    ASSERT_EQ(read_when_done(&bytes, nullptr, &keyframe), 0);
    ASSERT_EQ(submit(t1, 2, 0), 0);
    ASSERT_EQ(read_when_done(&bytes, nullptr, &keyframe), 0);
    EXPECT_EQ(keyframe, 0);
    EXPECT_FALSE(testing::is_idr(bytes, testing::Codec::H264));
    ASSERT_EQ(submit(t2, 3, 1), 0);
    ASSERT_EQ(read_when_done(&bytes, nullptr, &keyframe), 0);
    EXPECT_EQ(keyframe, 1);
    EXPECT_EQ(testing::nal_types(bytes, testing::Codec::H264).front(), 7);
    EXPECT_TRUE(testing::is_idr(bytes, testing::Codec::H264));
}

TEST_F(NvencBackend, DestroyWaitsForPicturesInFlightAndReleasesThem) {
    open();
    auto a = texture(0), b = texture(1);
    ASSERT_EQ(submit(a, 1), 0);
    ASSERT_EQ(submit(b, 2), 0);
    nvenc_destroy(session);
    session = nullptr;
    EXPECT_EQ(fakes.nvenc_count("registrations"), 0);
    EXPECT_EQ(fakes.nvenc_count("mappings"), 0);
    EXPECT_EQ(fakes.nvenc_count("buffers"), 0);
    EXPECT_EQ(fakes.nvenc_count("events"), 0);
    EXPECT_EQ(fakes.nvenc_count("encoders"), 0);
}

TEST_F(NvencBackend, FailedSetUpLeavesNoSessionBehind) {
    struct Case {
        const char* refused_call;  // or nullptr: the GPU has no HEVC
        bool hevc;
        const char* text;
    };
    const Case cases[] = {
        {nullptr, true, "this NVIDIA GPU cannot encode H.265"},
        {"nvEncInitializeEncoder", false, "initialize H.264 encoder: NVENC status 12 fake runtime detail"},
        {"nvEncCreateBitstreamBuffer", true, "create bitstream buffer: NVENC status 12 fake runtime detail"},
        {"nvEncGetEncodePresetConfigEx", false, "ultra low latency preset: NVENC status 12 fake runtime detail"},
        {"NvEncodeAPICreateInstance", false, "create function table: NVENC status 12 "},
    };
    for (const Case& c : cases) {
        fakes.nvenc<void (*)()>("fake_nvenc_reset")();
        if (c.refused_call != nullptr) {
            refuse(c.refused_call, NV_ENC_ERR_UNSUPPORTED_PARAM);
        } else {
            fakes.nvenc<void (*)(int)>("fake_nvenc_set_hevc")(0);
        }
        void* s = (c.hevc ? nvenc_create_h265 : nvenc_create_h264)(gpu.device.get(), kWidth, kHeight, 30, 2000);
        EXPECT_EQ(s, nullptr);
        EXPECT_STREQ(nvenc_last_error(), c.text);
        EXPECT_EQ(fakes.nvenc_count("encoders"), 0) << c.text;
        EXPECT_EQ(fakes.nvenc_count("buffers"), 0) << c.text;
        EXPECT_EQ(fakes.nvenc_count("events"), 0) << c.text;
    }
}

TEST_F(NvencBackend, ARefusedBitrateChangeKeepsTheRateInForce) {
    open();
    EXPECT_EQ(nvenc_set_bitrate(session, 3000), 0);
    EXPECT_EQ(fakes.nvenc_count("bitrate"), 3'000'000);
    refuse("nvEncReconfigureEncoder", NV_ENC_ERR_INVALID_PARAM);
    EXPECT_EQ(nvenc_set_bitrate(session, 9000), -1);
    EXPECT_STREQ(nvenc_last_error(), "change bitrate: NVENC status 8 fake runtime detail");
    refuse("nvEncReconfigureEncoder", 0);
    EXPECT_EQ(nvenc_set_bitrate(session, 1), 0);
    NV_ENC_CONFIG config{};
    fakes.nvenc<void (*)(NV_ENC_CONFIG*)>("fake_nvenc_last_config")(&config);
    EXPECT_EQ(config.rcParams.averageBitRate, 1000u);
    EXPECT_EQ(config.rcParams.vbvBufferSize, 1000u);
    EXPECT_EQ(config.gopLength, NVENC_INFINITE_GOPLENGTH);
}

TEST_F(NvencBackend, AFailedSubmissionLeavesTheSlotFree) {
    open();
    auto a = texture(0);
    refuse("nvEncEncodePicture", NV_ENC_ERR_GENERIC);
    EXPECT_EQ(submit(a, 1), -1);
    EXPECT_STREQ(nvenc_last_error(), "submit GPU frame: NVENC status 20 fake runtime detail");
    EXPECT_EQ(fakes.nvenc_count("registrations"), 0);
    refuse("nvEncEncodePicture", 0);
    EXPECT_EQ(read(), 1);
    EXPECT_EQ(submit(a, 1), 0);
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(read_when_done(&bytes), 0);
}

}  // namespace
}  // namespace quillmarsh::host::encode
