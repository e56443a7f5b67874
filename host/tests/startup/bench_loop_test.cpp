#include "startup/bench_loop.hpp"

#include <gtest/gtest.h>

#include "quillmarsh/runtime/clock.hpp"
#include "quillmarsh/runtime/scheduler.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "support/recorded_log.hpp"

namespace quillmarsh::host::bench_command {
namespace {

using namespace std::chrono_literals;

// A synchronous encoder that answers every picture with 1000 bytes; its failures are scripted.
class ScriptedEncoder final : public encode::VideoEncoder {
public:
    std::vector<bool> keyframes_asked;
    int drains = 0;
    int failing_drains = 0;  // this many of the first collections fail
    bool encode_fails = false;

    std::string_view name() const override { return "scripted"; }
    bool is_hevc() const override { return false; }
    encode::EncoderConfig config() const override { return {}; }
    Result<std::optional<encode::EncoderOutput>> encode_frame(const capture::CapturedPicture&, bool force_keyframe) override {
        if (encode_fails) return fail("encoder refused the picture");
        keyframes_asked.push_back(force_keyframe);
        return encode::EncoderOutput{.data = std::vector<std::uint8_t>(1000), .captured_at = {}, .encode_started = {},
                                     .keyframe = force_keyframe};
    }
    Result<std::optional<encode::EncoderOutput>> drain() override {
        if (drains++ < failing_drains) return fail("GPU encoder stopped producing frames");
        return std::optional<encode::EncoderOutput>{};
    }
    bool ready() const override { return true; }
    Result<void> set_bitrate(std::uint32_t) override { return {}; }
    bool is_software() const override { return true; }
};

capture::CapturedPicture picture(std::uint64_t sequence) {
    return capture::CapturedPicture{.data = std::make_shared<const std::vector<std::uint8_t>>(16 * 4), .captured_at = {},
                                    .sequence = sequence, .width = 4, .height = 4};
}

struct Scenario {
    cli::Bench bench;
    config::EncoderPreference preference = config::EncoderPreference::Auto;
    int pictures = 1;  // published before the run, one at a time as the loop takes them
    Result<void> result;
    BenchRun run;
};

runtime::awaitable<void> publish_each(capture::PictureSender sender, int pictures) {
    for (int n = 1; n <= pictures; ++n) {
        sender.publish(picture(static_cast<std::uint64_t>(n)));
        co_await runtime::sleep(100ms);
    }
    co_await runtime::sleep(10s);  // the capture stays open for the rest of the run
}

runtime::awaitable<void> run_scenario(Scenario& s, ScriptedEncoder& encoder) {
    auto channel = capture::picture_channel();
    auto publishing = runtime::spawn(publish_each(std::move(channel.first), s.pictures));
    auto looping = run_encode_loop(s.bench, s.preference, channel.second, encoder, s.run);
    s.result = co_await std::move(looping);
    publishing.abort();
}

void run_on_virtual_clock(Scenario& s, ScriptedEncoder& encoder) {
    runtime::VirtualClock clock;
    clock.set_auto_advance(true);
    runtime::Runtime runtime({.worker_threads = 0});
    runtime.block_on(run_scenario(s, encoder));
}

TEST(BenchLoop, EncodesEachNewPictureOnceWithAKeyframeFirst) {
    Scenario s{.bench = {.seconds = 1}, .pictures = 5};
    ScriptedEncoder encoder;
    run_on_virtual_clock(s, encoder);
    ASSERT_TRUE(s.result) << s.result.error().chain_text();
    EXPECT_EQ(s.run.captured, 5u);
    EXPECT_EQ(s.run.encoded, 5u);
    EXPECT_EQ(s.run.bytes, 5000u);
    EXPECT_EQ(encoder.keyframes_asked, (std::vector<bool>{true, false, false, false, false}));
    ASSERT_TRUE(s.run.last_frame.has_value());
    EXPECT_EQ(s.run.last_frame->sequence, 5u);
}

TEST(BenchLoop, SteadyEncodesTheNewestPictureEveryIntervalWithoutCatchingUp) {
    Scenario s{.bench = {.fps = 10, .seconds = 1, .steady = true}, .pictures = 1};
    ScriptedEncoder encoder;
    run_on_virtual_clock(s, encoder);
    ASSERT_TRUE(s.result);
    EXPECT_EQ(s.run.captured, 1u);
    EXPECT_EQ(s.run.encoded, 10u);
}

struct RecoveryCase {
    const char* name;
    config::EncoderPreference preference;
    bool ends_the_run;
};

void PrintTo(const RecoveryCase& c, std::ostream* out) { *out << c.name; }

class BenchLoopRecovery : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(BenchLoopRecovery, AFailedCollectionWarnsUnderAutoAndEndsTheRunOtherwise) {
    testing::RecordedLog log(log::Level::Warn);
    Scenario s{.bench = {.seconds = 1}, .preference = GetParam().preference, .pictures = 2};
    ScriptedEncoder encoder;
    encoder.failing_drains = 1;
    run_on_virtual_clock(s, encoder);
    if (GetParam().ends_the_run) {
        ASSERT_FALSE(s.result);
        EXPECT_EQ(s.result.error().chain_text(), "GPU encoder stopped producing frames");
        EXPECT_TRUE(log.messages(log::Level::Warn).empty());
        return;
    }
    ASSERT_TRUE(s.result);
    EXPECT_EQ(log.messages(log::Level::Warn),
              std::vector<std::string>{"benchmark encoder recovery: GPU encoder stopped producing frames"});
    // The picture after the failure is a keyframe again.
    EXPECT_EQ(encoder.keyframes_asked, (std::vector<bool>{true, true}));
}

INSTANTIATE_TEST_SUITE_P(Preferences, BenchLoopRecovery,
                         ::testing::Values(RecoveryCase{"Auto", config::EncoderPreference::Auto, false},
                                           RecoveryCase{"Hardware", config::EncoderPreference::Hardware, true},
                                           RecoveryCase{"Software", config::EncoderPreference::Software, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BenchLoop, AFailedEncodeEndsTheRunWhateverThePreference) {
    Scenario s{.bench = {.seconds = 1}, .preference = config::EncoderPreference::Auto, .pictures = 1};
    ScriptedEncoder encoder;
    encoder.encode_fails = true;
    run_on_virtual_clock(s, encoder);
    ASSERT_FALSE(s.result);
    EXPECT_EQ(s.result.error().chain_text(), "encoder refused the picture");
}

}  // namespace
}  // namespace quillmarsh::host::bench_command
