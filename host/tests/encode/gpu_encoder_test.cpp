#include "encode/gpu_encoder.hpp"

#include <deque>

#include <gtest/gtest.h>

#include "encode/support/encode_fixtures.hpp"
#include "quillmarsh/runtime/clock.hpp"

namespace quillmarsh::host::encode {
namespace {

using namespace std::chrono_literals;

// A back-end that answers from a script.
struct Output {
    std::vector<std::uint8_t> bytes;
    std::uint64_t timestamp;
    bool null_data = false;
    std::uint64_t size_override = 0;
};

struct Submission {
    std::uint64_t timestamp, duration;
    int force_keyframe;
    std::uint32_t width, height;
};

struct Script {
    std::deque<int> submit_results;  // 0 when empty
    std::deque<Output> outputs;
    std::deque<int> read_results;    // -1 entries fail the read
    std::vector<Submission> submissions;
    int bitrate_result = 0;
    int destroyed = 0;
    Output current;
};
Script* script = nullptr;
thread_local std::string scripted_error;

void* scripted_create(void*, uint32_t, uint32_t, uint32_t, uint32_t) { return script; }
int scripted_submit(void*, void* texture, uint64_t timestamp, uint64_t duration, int force) {
    const auto* header = static_cast<const QmGpuTextureHeader*>(texture);
    script->submissions.push_back({timestamp, duration, force, header->width, header->height});
    int result = 0;
    if (!script->submit_results.empty()) {
        result = script->submit_results.front();
        script->submit_results.pop_front();
    }
    if (result < 0) scripted_error = "scripted submit refused";
    return result;
}
int scripted_read(void*, const uint8_t** data, uint64_t* size, uint64_t* timestamp, int* keyframe) {
    if (!script->read_results.empty()) {
        const int result = script->read_results.front();
        script->read_results.pop_front();
        if (result != 0) {
            scripted_error = "scripted read refused \xff";
            return result;
        }
    }
    if (script->outputs.empty()) return 1;
    script->current = std::move(script->outputs.front());
    script->outputs.pop_front();
    *data = script->current.null_data ? nullptr : script->current.bytes.data();
    *size = script->current.size_override != 0 ? script->current.size_override : script->current.bytes.size();
    *timestamp = script->current.timestamp;
    *keyframe = 1;
    return 0;
}
int scripted_bitrate(void*, uint32_t) {
    if (script->bitrate_result != 0) scripted_error = "scripted rate refused";
    return script->bitrate_result;
}
void scripted_destroy(void*) { ++script->destroyed; }
const char* scripted_last_error() { return scripted_error.c_str(); }

const GpuEncoderBackend kScripted = {"Scripted GPU", scripted_create, scripted_submit, scripted_read,
                                     scripted_bitrate, scripted_destroy, scripted_last_error};

const std::vector<std::uint8_t> kAccessUnit = {0, 0, 0, 1, 0x65, 0x88};

class GpuEncoderScripted : public ::testing::Test {
protected:
    GpuEncoderScripted() { script = &state; }
    ~GpuEncoderScripted() override { script = nullptr; }

    std::unique_ptr<GpuEncoder> make(bool hevc = false) {
        auto e = GpuEncoder::create(kScripted, {64, 48, 60, 1000}, gpu, hevc);
        EXPECT_TRUE(e.has_value());
        return std::move(*e);
    }
    capture::CapturedPicture picture(runtime::Instant at, std::uint32_t w = 64, std::uint32_t h = 48) {
        return testing::gpu_picture(gpu, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 0x80), w, h, at);
    }

    runtime::VirtualClock clock;
    Script state;
    capture::d3d11::DevicePair gpu = testing::test_gpu(0x10DE);
};

TEST_F(GpuEncoderScripted, TwoPicturesPendAndTheThirdIsSkipped) {
    auto encoder = make();
    const auto t0 = clock.now();
    EXPECT_FALSE(encoder->encode_frame(picture(t0), false)->has_value());
    EXPECT_FALSE(encoder->encode_frame(picture(t0), false)->has_value());
    // Nothing at the early read; the output arrives while the call waits.
    state.read_results = {1};
    state.outputs.push_back({kAccessUnit, 1});
    auto third = encoder->encode_frame(picture(t0 + 10ms), false);
    ASSERT_EQ(state.submissions.size(), 2u);
    EXPECT_EQ(state.submissions[0].timestamp, 1u);
    EXPECT_EQ(state.submissions[1].timestamp, 2u);
    EXPECT_EQ(state.submissions[0].duration, 166'666u);
    EXPECT_EQ(state.submissions[0].force_keyframe, 1);
    EXPECT_EQ(state.submissions[1].force_keyframe, 0);
    ASSERT_TRUE(third.has_value() && third->has_value());
    EXPECT_EQ((*third)->captured_at, t0);
    EXPECT_EQ((*third)->data, kAccessUnit);
}

TEST_F(GpuEncoderScripted, BusyKeepsTheKeyframeRequest) {
    auto encoder = make();
    const auto t0 = clock.now();
    state.submit_results = {0, 1, 0};
    encoder->encode_frame(picture(t0), false);
    state.outputs.push_back({kAccessUnit, 1});
    encoder->encode_frame(picture(t0 + 16ms), true);   // busy: not taken
    encoder->encode_frame(picture(t0 + 33ms), false);  // the request carries over
    ASSERT_EQ(state.submissions.size(), 3u);
    EXPECT_EQ(state.submissions[1].force_keyframe, 1);
    EXPECT_EQ(state.submissions[2].force_keyframe, 1);
    EXPECT_EQ(state.submissions[2].timestamp, 330'000u);
}

TEST_F(GpuEncoderScripted, OutputsAreMatchedByTimestampNotByOrder) {
    auto encoder = make();
    const auto t0 = clock.now();
    encoder->encode_frame(picture(t0), false);
    encoder->encode_frame(picture(t0 + 20ms), false);
    state.outputs.push_back({kAccessUnit, 200'000});
    state.outputs.push_back({kAccessUnit, 1});
    auto second = encoder->drain();
    auto first = encoder->drain();
    ASSERT_TRUE(second.has_value() && second->has_value() && first.has_value() && first->has_value());
    EXPECT_EQ((*second)->captured_at, t0 + 20ms);
    EXPECT_EQ((*first)->captured_at, t0);
    EXPECT_TRUE((*first)->encode_started.has_value());
    state.outputs.push_back({kAccessUnit, 1});
    EXPECT_EQ(encoder->drain().error().chain_text(), "GPU output timestamp does not match an input");
}

TEST_F(GpuEncoderScripted, BitstreamChecks) {
    struct Case {
        Output output;
        bool hevc;
        const char* text;
    };
    const Case cases[] = {
        {{{0, 0}, 1}, false, "GPU output is not Annex B H.264"},
        {{{0, 0, 2, 0x65}, 1}, true, "GPU output is not Annex B H.265"},
        {{{0, 0, 1}, 1, true}, false, "invalid GPU bitstream buffer"},
        {{{0, 0, 1}, 1, false, 64ull * 1024 * 1024 + 1}, false, "invalid GPU bitstream buffer"},
    };
    for (const Case& c : cases) {
        state = Script{};
        auto encoder = make(c.hevc);
        encoder->encode_frame(picture(clock.now()), false);
        state.outputs.push_back(c.output);
        auto drained = encoder->drain();
        ASSERT_FALSE(drained.has_value()) << c.text;
        EXPECT_EQ(drained.error().chain_text(), c.text);
    }
    state = Script{};
    auto encoder = make();
    encoder->encode_frame(picture(clock.now()), false);
    state.outputs.push_back({{0, 0, 1}, 1});
    EXPECT_TRUE(encoder->drain()->has_value());  // a three-byte start code is enough
}

TEST_F(GpuEncoderScripted, ABackEndThatStopsProducingIsReportedAfterOneSecond) {
    auto encoder = make();
    EXPECT_TRUE(encoder->drain().has_value());
    encoder->encode_frame(picture(clock.now()), false);
    clock.advance(900ms);
    EXPECT_TRUE(encoder->drain().has_value());
    EXPECT_TRUE(encoder->encode_frame(picture(clock.now()), false).has_value());
    clock.advance(100ms);
    EXPECT_EQ(encoder->encode_frame(picture(clock.now()), false).error().chain_text(),
              "GPU encoder stopped producing frames");
    clock.advance(1ms);
    EXPECT_EQ(encoder->drain().error().chain_text(), "GPU encoder stopped producing frames");
}

TEST_F(GpuEncoderScripted, ATextureOfAnotherSizeGetsANewConverterAndTheEncodeSizeStays) {
    auto encoder = make();
    const auto t0 = clock.now();
    encoder->encode_frame(picture(t0, 64, 48), false);
    encoder->encode_frame(picture(t0, 128, 96), false);
    ASSERT_EQ(state.submissions.size(), 2u);
    for (const Submission& s : state.submissions) {
        EXPECT_EQ(s.width, 64u);
        EXPECT_EQ(s.height, 48u);
    }
    EXPECT_EQ(state.submissions[1].timestamp, 2u);
}

TEST_F(GpuEncoderScripted, FailuresCarryTheBackEndsText) {
    auto encoder = make();
    auto cpu = testing::cpu_picture(std::vector<std::uint8_t>(64 * 48 * 4), 64, 48, clock.now());
    EXPECT_EQ(encoder->encode_frame(cpu, false).error().chain_text(), "native GPU encoder requires GPU capture frames");
    state.submit_results = {-1};
    EXPECT_EQ(encoder->encode_frame(picture(clock.now()), false).error().chain_text(),
              "Scripted GPU: scripted submit refused");
    state.read_results = {-1};
    EXPECT_EQ(encoder->drain().error().chain_text(), "Scripted GPU: scripted read refused \xEF\xBF\xBD");
    state.bitrate_result = -1;
    EXPECT_EQ(encoder->set_bitrate(5000).error().chain_text(), "Scripted GPU: scripted rate refused");
    EXPECT_EQ(encoder->config().bitrate_kbps, 1000u);
    state.bitrate_result = 0;
    EXPECT_TRUE(encoder->set_bitrate(5000).has_value());
    EXPECT_EQ(encoder->config().bitrate_kbps, 5000u);
    encoder.reset();
    EXPECT_EQ(state.destroyed, 1);
}

}  // namespace
}  // namespace quillmarsh::host::encode
