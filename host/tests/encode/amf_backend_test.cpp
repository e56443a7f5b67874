#include <gtest/gtest.h>

#include "encode/support/av_decoder.hpp"
#include "encode/support/encode_fixtures.hpp"
#include "quillmarsh/gpu_encoder/amf_api.h"
#include "quillmarsh/gpu_encoder/gpu_encoder.h"

namespace quillmarsh::host::encode {
namespace {

using testing::FakeRuntimes;

constexpr std::uint32_t kWidth = 128, kHeight = 96;

class AmfBackend : public ::testing::Test {
protected:
    void TearDown() override { amf_destroy(session); }

    void open(std::uint32_t fps = 60, std::uint32_t kbps = 100) {
        session = amf_create(gpu.device.get(), kWidth, kHeight, fps, kbps);
        ASSERT_NE(session, nullptr) << amf_last_error();
    }
    capture::d3d11::TexturePtr texture(std::uint32_t index) {
        return testing::nv12_texture(gpu, testing::synthetic_bgrx(kWidth, kHeight, index, 30), kWidth, kHeight);
    }
    int read(std::vector<std::uint8_t>* bytes = nullptr, std::uint64_t* timestamp = nullptr, int* keyframe = nullptr) {
        const std::uint8_t* data = nullptr;
        std::uint64_t size = 0, ts = 0;
        int key = 0;
        const int status = amf_read_output(session, &data, &size, &ts, &key);
        if (status == 0 && bytes != nullptr) bytes->assign(data, data + size);
        if (timestamp != nullptr) *timestamp = ts;
        if (keyframe != nullptr) *keyframe = key;
        return status;
    }
    std::int64_t property(const wchar_t* name) {
        AMFVariantStruct value{};
        if (!fakes.amf<int (*)(const wchar_t*, AMFVariantStruct*)>("fake_amf_property")(name, &value)) return -1;
        return value.int64Value;
    }
    void refuse_property(const wchar_t* name, bool any, std::int64_t value = 0) {
        fakes.amf<void (*)(const wchar_t*, int, std::int64_t)>("fake_amf_refuse_property")(name, any ? 1 : 0, value);
    }

    FakeRuntimes fakes;
    capture::d3d11::DevicePair gpu = testing::test_gpu(0x1002);
    void* session = nullptr;
};

TEST_F(AmfBackend, SetsTheLowLatencyPropertiesAndTheVbv) {
    open(60, 100);
    EXPECT_EQ(property(L"Usage"), 1);
    EXPECT_EQ(property(L"Profile"), 66);
    EXPECT_EQ(property(L"RateControlMethod"), 1);
    EXPECT_EQ(property(L"TargetBitrate"), 100'000);
    EXPECT_EQ(property(L"VBVBufferSize"), 3332);
    EXPECT_EQ(property(L"IDRPeriod"), 0);
    EXPECT_EQ(property(L"QueryTimeout"), 0);
    EXPECT_EQ(property(L"InColorProfile"), 0);
    EXPECT_EQ(property(L"OutColorProfile"), 0);
    EXPECT_EQ(amf_set_bitrate(session, 1), 0);
    EXPECT_EQ(property(L"TargetBitrate"), 1000);
    EXPECT_EQ(property(L"VBVBufferSize"), 1000);
}

TEST_F(AmfBackend, RefusedIdrPeriodZeroFallsBackToFourSeconds) {
    refuse_property(L"IDRPeriod", false, 0);
    open(60);
    EXPECT_EQ(property(L"IDRPeriod"), 240);
    amf_destroy(session);
    session = nullptr;
    refuse_property(L"IDRPeriod", true);
    EXPECT_EQ(amf_create(gpu.device.get(), kWidth, kHeight, 60, 100), nullptr);
    EXPECT_STREQ(amf_last_error(), "keyframe interval: AMF result 6");
    EXPECT_EQ(fakes.amf_count("components"), 0);
    EXPECT_EQ(fakes.amf_count("contexts"), 0);
}

TEST_F(AmfBackend, IgnoredPropertiesMayBeRefused) {
    for (const wchar_t* name : {L"VBVBufferSize", L"BPicturesPattern", L"LowLatencyInternal", L"EnablePreAnalysis",
                                L"QueryTimeout", L"InColorProfile", L"OutColorProfile"}) {
        refuse_property(name, true);
    }
    open();
}

TEST_F(AmfBackend, RuntimeVersionIsCappedAt152) {
    struct Case {
        std::uint64_t runtime, expected;
    };
    for (Case c : {Case{AMF_FULL_VERSION(1, 6, 0, 0), AMF_FULL_VERSION(1, 5, 2, 0)},
                   Case{AMF_FULL_VERSION(1, 4, 30, 0), AMF_FULL_VERSION(1, 4, 30, 0)}}) {
        fakes.amf<void (*)(std::uint64_t)>("fake_amf_set_version")(c.runtime);
        void* s = amf_create(gpu.device.get(), kWidth, kHeight, 30, 1000);
        EXPECT_NE(s, nullptr);
        EXPECT_EQ(fakes.amf<std::uint64_t (*)()>("fake_amf_init_version")(), c.expected);
        amf_destroy(s);
    }
}

TEST_F(AmfBackend, FullInputQueueAndRepeatedQueries) {
    open();
    EXPECT_EQ(read(), 1);
    auto t0 = texture(0), t1 = texture(1);
    fakes.amf<void (*)(int)>("fake_amf_input_full")(1);
    EXPECT_EQ(amf_submit_frame(session, t0->header(), 1, 166666, 1), 1);
    EXPECT_EQ(fakes.amf_count("data"), 0);
    fakes.amf<void (*)(int)>("fake_amf_input_full")(0);
    fakes.amf<void (*)(int)>("fake_amf_hold_outputs")(1);
    EXPECT_EQ(amf_submit_frame(session, t0->header(), 1, 166666, 1), 0);
    EXPECT_EQ(read(), 1);
    fakes.amf<void (*)(int)>("fake_amf_hold_outputs")(0);
    std::vector<std::uint8_t> bytes;
    std::uint64_t timestamp = 0;
    int keyframe = 0;
    EXPECT_EQ(read(&bytes, &timestamp, &keyframe), 0);
    EXPECT_EQ(timestamp, 1u);
    EXPECT_EQ(keyframe, 1);
    EXPECT_TRUE(testing::is_idr(bytes, testing::Codec::H264));
    EXPECT_EQ(amf_submit_frame(session, t1->header(), 2, 166666, 0), 0);
    EXPECT_EQ(read(&bytes, &timestamp, &keyframe), 0);
    EXPECT_EQ(keyframe, 0);
    EXPECT_EQ(read(), 1);
    EXPECT_EQ(fakes.amf_count("data"), 0);
}

TEST_F(AmfBackend, DestroyRightAfterCreateReleasesEverything) {
    open();
    amf_destroy(session);
    session = nullptr;
    EXPECT_EQ(fakes.amf_count("components"), 0);
    EXPECT_EQ(fakes.amf_count("contexts"), 0);
    EXPECT_EQ(fakes.amf_count("data"), 0);
}

TEST_F(AmfBackend, ARefusedSubmissionReleasesItsSurface) {
    open();
    auto t0 = texture(0);
    fakes.amf<void (*)(const char*, int)>("fake_amf_refuse")("SubmitInput", AMF_FAIL);
    EXPECT_EQ(amf_submit_frame(session, t0->header(), 1, 166666, 1), -1);
    EXPECT_STREQ(amf_last_error(), "submit input: AMF result 1");
    EXPECT_EQ(fakes.amf_count("data"), 0);
}

}  // namespace
}  // namespace quillmarsh::host::encode
