#include <gtest/gtest.h>

#include <cstring>

#include "audio/loopback_capture.hpp"
#include "audio/start_audio_capture.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/platform/simulated_audio.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "support/scoped_env.hpp"

namespace quillmarsh::host::audio {
namespace {

namespace endpoints = platform::audio_endpoints;
namespace rt = quillmarsh::runtime;

class Loopback : public ::testing::Test {
protected:
    std::shared_ptr<endpoints::SimulatedAudio> audio = std::make_shared<endpoints::SimulatedAudio>(std::vector<endpoints::SimulatedOutput>{
        {.id = "speakers", .label = "Speakers"},
        {.id = "phones", .label = "Headphones", .format = {2, 48000, endpoints::SampleFormat::I16, "i16"}},
        {.id = "hdmi", .label = "HDMI", .format = {2, 48000, endpoints::SampleFormat::I32, "i32"}}});
    std::shared_ptr<AudioQueue> queue = std::make_shared<AudioQueue>();
    log::Capture logs;

    void SetUp() override { endpoints::simulate_audio(audio); }
    void TearDown() override { endpoints::simulate_audio(nullptr); }
};

TEST_F(Loopback, OpensTheWantedOrTheDefaultOutput) {
    struct Case {
        std::optional<std::string> wanted;
        std::string opened;
        std::string error;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "speakers", ""},
        {"phones", "phones", ""},
        {"gone", "speakers", ""},
        {"hdmi", "", "unsupported loopback sample format i32"},
    };
    for (const auto& c : cases) {
        auto capture = open_loopback_capture(AudioProducer(queue), c.wanted);
        if (c.error.empty()) {
            ASSERT_TRUE(capture) << capture.error().chain_text();
            EXPECT_EQ(capture->endpoint_id, c.opened);
            EXPECT_EQ(audio->open_streams(c.opened), 1U);
        } else {
            ASSERT_FALSE(capture);
            EXPECT_EQ(capture.error().chain_text(), c.error);
        }
    }
    audio->set_present("speakers", false);
    audio->set_default(std::nullopt);
    auto none = open_loopback_capture(AudioProducer(queue), std::nullopt);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().chain_text(), "no output device for loopback");
}

TEST_F(Loopback, ConvertsBuffersRaisesThePeakAndCountsOneFailure) {
    rt::VirtualClock clock;
    rt::Runtime runtime({.worker_threads = 0});
    auto capture = open_loopback_capture(AudioProducer(queue), "phones");
    ASSERT_TRUE(capture);
    const std::vector<std::int16_t> samples = {16383, -32767, 0, 100};
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    ASSERT_TRUE(audio->feed("phones", bytes));
    const auto block = runtime.block_on(queue->recv());
    ASSERT_TRUE(block);
    EXPECT_EQ(block->samples, samples);
    EXPECT_FLOAT_EQ(capture->take_peak(), 1.0F);
    EXPECT_FLOAT_EQ(capture->take_peak(), 0.0F);
    audio->raise("phones", {endpoints::StreamErrorKind::Xrun, "overrun"});
    EXPECT_FALSE(capture->failed->load());
    audio->raise("phones", {endpoints::StreamErrorKind::DeviceNotAvailable, "gone"});
    audio->raise("phones", {endpoints::StreamErrorKind::DeviceNotAvailable, "gone"});
    EXPECT_TRUE(capture->failed->load());
    EXPECT_EQ(logs.count("audio loopback stream error: gone"), 1U);
    EXPECT_EQ(logs.count("audio loopback: overrun"), 1U);
}

TEST_F(Loopback, NoOutputMeansNoCaptureAndOneWarning) {
    host::testing::ScopedEnv real{"QUILLMARSH_SYNTHETIC", std::nullopt};
    audio->set_present("speakers", false);
    audio->set_present("phones", false);
    EXPECT_FALSE(start_audio_capture().has_value());
    EXPECT_EQ(logs.count("system audio unavailable: no output device for loopback"), 1U);
}

TEST(SyntheticAudio, ToneStartsAtZeroThenClimbs) {
    float phase = 0.0F;
    const auto tone = synthetic_block(true, phase);
    ASSERT_EQ(tone.size(), 960U);
    EXPECT_EQ(tone[0], 0);
    EXPECT_EQ(tone[1], 0);
    EXPECT_EQ(tone[2], 188);
    EXPECT_EQ(tone[3], 188);
    float other = 0.0F;
    const auto silence = synthetic_block(false, other);
    EXPECT_EQ(silence, std::vector<std::int16_t>(960, 0));
}

}  // namespace
}  // namespace quillmarsh::host::audio
