#include <chrono>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "quillmarsh/records/control_values.hpp"
#include "quillmarsh/records/input_values.hpp"

namespace quillmarsh::records {
namespace {

TEST(ControlValues, Durations) {
    using namespace std::chrono;
    EXPECT_EQ(duration_ms(milliseconds(1500)), 1500.0);
    EXPECT_DOUBLE_EQ(duration_ms(nanoseconds(2'000'250'000)), 2000.25);
    auto t0 = steady_clock::time_point(seconds(10));
    EXPECT_EQ(elapsed_ms(t0, t0 + microseconds(250)), 0.25);
    EXPECT_EQ(elapsed_ms(t0 + seconds(1), t0), 0.0);
    EXPECT_EQ(elapsed_ms(t0, t0), 0.0);
}

TEST(ControlValues, TransportBitrate) {
    EXPECT_EQ(rtp_transport_kbps(5000, 20), 6000u);
    EXPECT_EQ(rtp_transport_kbps(4000000000u, 20), 42949672u);
    EXPECT_EQ(rtp_transport_kbps(5000, 0), 5000u);
    EXPECT_EQ(rtp_transport_kbps(kUnknownBitrate, 20), std::nullopt);
}

TEST(ControlValues, StreamedAreaAndPointer) {
    std::vector<MonitorInfo> monitors{
        {0, "left", 1920, 1080, -1920, 0, 1.0, false},
        {1, "main", 2560, 1440, 0, 0, 2.0, true},
        {2, "odd", 800, 600, 1280, -600, 0.0, false},
    };
    EXPECT_EQ(streamed_area(monitors, 0u, false), (Area{-1920, 0, 1920, 1080}));
    EXPECT_EQ(streamed_area(monitors, 7u, false), (Area{0, 0, 1280, 720}));
    EXPECT_EQ(streamed_area(monitors, std::nullopt, false), (Area{0, 0, 1280, 720}));
    EXPECT_EQ(streamed_area(monitors, std::nullopt, true), (Area{-1920, -600, 1920 + 2080, 1680}));
    monitors[1].primary = false;
    EXPECT_EQ(streamed_area(monitors, 7u, false), std::nullopt);

    Area area{0, 0, 1280, 720};
    EXPECT_EQ(pointer_fraction(1280, 720, area), (PointerFraction{1.0, 1.0}));
    EXPECT_EQ(pointer_fraction(-5, 360, area), (PointerFraction{0.0, 0.5}));
    EXPECT_TRUE(pointer_moved(std::nullopt, {0.5, 0.5}));
    EXPECT_FALSE(pointer_moved(PointerFraction{0.5, 0.5}, {0.5009, 0.5}));
    EXPECT_TRUE(pointer_moved(PointerFraction{0.5, 0.5}, {0.5, 0.5011}));
}

TEST(ControlValues, QualityFeedbackTransportCodec) {
    EXPECT_EQ(clamp_fps(0, 60), 1u);
    EXPECT_EQ(clamp_fps(120, 60), 60u);
    EXPECT_EQ(clamp_fps(30, 0), 1u);
    EXPECT_EQ(clamp_bitrate_kbps(100, 20000), 500u);
    EXPECT_EQ(clamp_bitrate_kbps(30000, 20000), 20000u);
    EXPECT_EQ(clamp_bitrate_kbps(8000, 100), 500u);
    EXPECT_EQ(clamp_height(200, 1080), 360u);
    EXPECT_EQ(clamp_height(2000, 1080), 1080u);
    EXPECT_EQ(clamp_height(720, 0), 360u);

    const std::pair<double, int> feedback[] = {{0.05, 40}, {0, 20}, {0.1, 60}, {0.5, 60}, {-1, 20}, {0.01125, 25},
                                               {0.01, 24}, {0.03125, 33}, {2, 60}, {std::nan(""), 20}, {INFINITY, 20}};
    for (auto [loss, percent] : feedback) EXPECT_EQ(repair_percent(loss), percent) << loss;

    EXPECT_EQ(choose_video_path("datachannel", true), VideoPath::DataChannel);
    EXPECT_EQ(choose_video_path("datachannel", false), VideoPath::Rtp);
    EXPECT_EQ(choose_video_path("DataChannel", true), VideoPath::Rtp);
    EXPECT_TRUE(asks_h264_only("H264"));
    EXPECT_TRUE(asks_h264_only("h264"));
    for (auto codec : {"H.264", "h265", "auto", "h2644", ""}) EXPECT_FALSE(asks_h264_only(codec)) << codec;
}

TEST(InputValues, Bounds) {
    using namespace input;
    EXPECT_TRUE(input_within_bounds(MouseDown{4, 0.5, 0.5}));
    EXPECT_FALSE(input_within_bounds(MouseDown{5, 0.5, 0.5}));
    EXPECT_FALSE(input_within_bounds(MouseUp{5, 0.5, 0.5}));
    EXPECT_TRUE(input_within_bounds(KeyDown{std::string(64, 'a'), ""}));
    EXPECT_FALSE(input_within_bounds(KeyDown{std::string(65, 'a'), ""}));
    EXPECT_FALSE(input_within_bounds(KeyUp{"KeyA", std::string(65, 'a')}));
    EXPECT_TRUE(input_within_bounds(Gamepad{0, std::vector<float>(32), std::vector<float>(16), "12345678"}));
    EXPECT_FALSE(input_within_bounds(Gamepad{0, std::vector<float>(33), {}, std::nullopt}));
    EXPECT_FALSE(input_within_bounds(Gamepad{0, {}, std::vector<float>(17), std::nullopt}));
    EXPECT_FALSE(input_within_bounds(Gamepad{0, {}, {}, "123456789"}));
}

TEST(InputValues, PointerPixels) {
    PixelArea area{100, 50, 1920, 1080};
    EXPECT_EQ(pointer_pixel(0, 0, area), (Pixel{100, 50}));
    EXPECT_EQ(pointer_pixel(1, 1, area), (Pixel{100 + 1919, 50 + 1079}));
    EXPECT_EQ(pointer_pixel(-1, 2, area), (Pixel{100, 50 + 1079}));
    EXPECT_EQ(pointer_pixel(0.5, 0.5, area), (Pixel{100 + 960, 50 + 540}));  // 959.5 and 539.5 away from zero
    EXPECT_EQ(button_pixel(-1, 0.5, area), std::nullopt);
    EXPECT_EQ(button_pixel(1.5, 0, area), (Pixel{100 + 1919, 50}));
}

TEST(InputValues, RestsOfRelativeMovementAndWheel) {
    RelativeMotion motion;
    EXPECT_EQ(*motion.add(0.4, 0), std::pair(0, 0));
    EXPECT_EQ(*motion.add(0.4, 0), std::pair(1, 0));
    EXPECT_EQ(*motion.add(0.4, 0), std::pair(0, 0));
    EXPECT_EQ(motion.add(3e9, 0).error().chain_text(), "invalid mouse delta");

    WheelNotches wheel;
    EXPECT_EQ(wheel.add(0, 20), (WheelNotches::Turn{0, 0}));
    EXPECT_EQ(wheel.add(0, 20), (WheelNotches::Turn{0, 120}));
    EXPECT_EQ(wheel.add(0, 20), (WheelNotches::Turn{0, 0}));
    EXPECT_EQ(WheelNotches().add(-100, 120), (WheelNotches::Turn{-240, 360}));
}

TEST(InputValues, KeyFallback) {
    EXPECT_EQ(fallback_character("\u00e9"), U'\u00e9');
    EXPECT_EQ(fallback_character("a"), U'a');
    EXPECT_EQ(fallback_character("\U0001F600"), U'\U0001F600');
    for (auto key : {"Enter", "", "\t", "\x7f", "ab", "\u0085"}) EXPECT_EQ(fallback_character(key), std::nullopt) << key;
}

}  // namespace
}  // namespace quillmarsh::records
