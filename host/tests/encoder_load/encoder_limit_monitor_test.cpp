// The encoder limit monitor on the virtual clock: windows of pictures at a chosen pace.

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "encoder_load/encoder_limit_monitor.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/json/record.hpp"

namespace quillmarsh::host::encoder_load {
namespace {

using namespace std::chrono_literals;

// One encoder thread's view: pictures captured at `capture_fps`, of which every `keep`-th is encoded.
struct Stream {
    runtime::VirtualClock clock;
    session::StreamControls controls;
    LimitsStore store;
    EncodeWindow window;
    std::uint32_t full_height = 1080;
    bool hevc = false;
    std::uint64_t sequence = 0;

    explicit Stream(std::uint32_t fps = 60) {
        controls.target_fps = fps;
        controls.target_height = 1080;
    }

    std::uint32_t height() const {
        const std::uint32_t cap = controls.encoder_height_cap.load();
        return cap != 0 && cap < full_height ? cap : full_height;
    }

    // Feeds pictures until `count` windows closed: `encoded_fps` a second reach the monitor, each
    // taking `encode_ms`, out of `capture_fps` captured.
    void windows(int count, double encoded_fps, double encode_ms, double capture_fps = 60) {
        const auto step = std::chrono::duration_cast<runtime::Duration>(std::chrono::duration<double>(1.0 / encoded_fps));
        const auto seq_step = std::max<std::uint64_t>(static_cast<std::uint64_t>(capture_fps / encoded_fps), 1);
        for (int closed = 0; closed < count;) {
            clock.advance(step);
            sequence += seq_step;
            picture(encode_ms);
            if (window.samples.empty()) ++closed;  // a closing window starts the next one empty
        }
    }

    void picture(double encode_ms, std::optional<std::uint64_t> seq = std::nullopt) {
        const std::uint32_t h = height();
        encoder_limit_monitor(window, controls, store,
                              PictureReport{.width = h * 16 / 9, .height = h, .hevc = hevc, .full_height = full_height,
                                            .sequence = seq.value_or(sequence),
                                            .encode_time = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                std::chrono::duration<double, std::milli>(encode_ms))});
    }
};

TEST(EncoderLimitMonitor, P90AndHoldOffs) {
    std::vector<double> none;
    EXPECT_EQ(encode_p90(none), 0);
    std::vector<double> ten{10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(encode_p90(ten), 9);  // index round(8.1) = 8
    std::vector<double> six{6, 5, 4, 3, 2, 1};
    EXPECT_EQ(encode_p90(six), 6);  // index round(4.5) = 5
    const std::vector<std::chrono::seconds> expected{60s, 120s, 240s, 480s, 600s, 600s};
    for (std::uint32_t n = 0; n < expected.size(); ++n) EXPECT_EQ(hold_off_after(n), expected[n]) << n;
}

TEST(EncoderLimitMonitor, SlowCaptureDecidesNothingAndRepeatsCountOnce) {
    Stream s;
    s.windows(4, 15, 200, 15);
    EXPECT_EQ(s.controls.encoder_height_cap.load(), 0u);
    s.sequence += 4;
    s.picture(1);
    s.picture(1);
    EXPECT_EQ(s.window.counted, 2u);  // the carried picture, and the repeated one once
}

struct LowerCase {
    std::uint32_t full_height;
    std::uint32_t expected_cap;
};

TEST(EncoderLimitMonitor, SecondOverloadedWindowLowersToAnEvenHeightNotBelow720) {
    for (const auto& c : {LowerCase{1080, 720}, LowerCase{1440, 928}, LowerCase{720, 0}}) {
        Stream s;
        s.full_height = c.full_height;
        log::Capture capture{log::Filter(log::Level::Info)};
        s.windows(1, 30, 30);  // half the pictures, each over the budget
        EXPECT_EQ(s.controls.encoder_height_cap.load(), 0u) << c.full_height;
        s.windows(1, 30, 30);
        EXPECT_EQ(s.controls.encoder_height_cap.load(), c.expected_cap) << c.full_height;
        EXPECT_EQ(capture.count("the encoder cannot keep up with"), c.expected_cap ? 1u : 0u);
    }
}

TEST(EncoderLimitMonitor, RaisesAfterFifteenRoomyWindowsOrTwoWithQuickRaise) {
    for (bool quick : {false, true}) {
        Stream s;
        s.controls.encoder_height_cap = 720;
        s.controls.load_state.quick_raise = quick;
        s.windows(quick ? 1 : 14, 60, 2);
        EXPECT_EQ(s.controls.encoder_height_cap.load(), 720u) << quick;
        s.windows(1, 60, 2);
        EXPECT_EQ(s.controls.encoder_height_cap.load(), 846u) << quick;  // 720 / 0.85, even
    }
}

TEST(EncoderLimitMonitor, RaiseToTheFullHeightClearsTheCap) {
    Stream s;
    s.controls.encoder_height_cap = 1000;
    s.controls.load_state.quick_raise = true;
    log::Capture capture{log::Filter(log::Level::Info)};
    s.windows(2, 60, 2);
    EXPECT_EQ(s.controls.encoder_height_cap.load(), 0u);
    EXPECT_EQ(capture.count("streaming at full size"), 1u);
}

TEST(EncoderLimitMonitor, SlowAtAnySizeRestoresAndHoldsOff) {
    Stream s;
    s.full_height = 1440;
    log::Capture capture{log::Filter(log::Level::Info)};
    s.windows(2, 30, 30);
    ASSERT_EQ(s.controls.encoder_height_cap.load(), 928u);
    s.windows(1, 30, 29);  // still overloaded, barely faster
    EXPECT_EQ(s.controls.encoder_height_cap.load(), 0u);  // back to the full 1440
    EXPECT_EQ(capture.count("the encoder is slow at any size"), 1u);
    EXPECT_EQ(capture.count("streaming at full size again"), 1u);
    EXPECT_EQ(s.controls.load_state.back_offs, 1u);
    s.windows(29, 30, 30);  // 59 s of hold-off: nothing decided
    EXPECT_EQ(s.controls.encoder_height_cap.load(), 0u);
    s.windows(2, 30, 30);
    EXPECT_EQ(s.controls.encoder_height_cap.load(), 928u);
}

TEST(EncoderLimitMonitor, ALoweringThatHoldsIsRememberedOnceADay) {
    const auto folder = std::filesystem::temp_directory_path() / ("limits-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto file = folder / kLimitsFileName;
    Stream s;
    load_limits(s.store, file);
    log::Capture capture{log::Filter(log::Level::Info)};
    s.windows(2, 30, 30);
    ASSERT_EQ(s.controls.encoder_height_cap.load(), 720u);
    s.windows(1, 60, 5);  // keeps up at 720
    EXPECT_EQ(capture.count("the encoder keeps up at 720 lines"), 1u);
    ASSERT_EQ(s.store.limits.limits.size(), 1u);
    const Limit limit = s.store.limits.limits[0];
    EXPECT_EQ(limit.pixels, 1280u * 720u);
    EXPECT_EQ(*read_file(file),
              fmt::format(R"({{"version":2,"limits":[{{"hevc":false,"fps":60,"pixels":921600,"recorded":{}}}]}})", limit.recorded));
    // The same limit again within a day is not written again; a day later it is.
    std::filesystem::remove(file);
    s.controls.load_state.trial = session::LoadTrial{30, 1080, 720};
    s.windows(1, 60, 5);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(capture.count("the encoder keeps up at 720 lines"), 2u);
    s.store.limits.limits[0].recorded -= kRewriteAfterSeconds + 10;
    s.controls.load_state.trial = session::LoadTrial{30, 1080, 720};
    s.windows(1, 60, 5);
    EXPECT_TRUE(std::filesystem::exists(file));
    std::filesystem::remove_all(folder);
}

TEST(EncoderLimitMonitor, WithoutAPathTheLimitsStayInMemory) {
    Stream s;
    s.windows(2, 30, 30);
    s.windows(1, 60, 5);
    EXPECT_EQ(s.store.limits.limits.size(), 1u);
}

TEST(EncoderLimitMonitor, AnotherFrameRateStartsAFreshWindowAndDropsTheTrial) {
    Stream s;
    s.windows(2, 30, 30);
    ASSERT_TRUE(s.controls.load_state.trial);
    s.controls.target_fps = 30;
    s.picture(5);
    EXPECT_FALSE(s.controls.load_state.trial);
    EXPECT_EQ(s.window.counted, 1u);
}

}  // namespace
}  // namespace quillmarsh::host::encoder_load
