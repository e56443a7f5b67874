#include <gtest/gtest.h>

#include "capture/picture_bytes.hpp"
#include "capture/start_capture.hpp"
#include "quillmarsh/testing/eventually.hpp"
#include "display/simulated_machine.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/platform/screen_capture.hpp"
#include "support/scoped_env.hpp"

namespace quillmarsh::host::capture {
namespace {

namespace screen = platform::screen_capture;
using quillmarsh::testing::eventually;

screen::SimulatedFrame solid(std::uint32_t width, std::uint32_t height, std::uint8_t value) {
    return {.width = width, .height = height, .bytes = std::vector<std::uint8_t>(std::size_t{width} * height * 4, value)};
}

CaptureMachine normal_desktop() {
    auto machine = default_capture_machine();
    machine.is_secure_desktop = [] { return false; };
    return machine;
}

// Primary at the origin, a lower display left of it: the canvas starts at x = -32.
class Composite : public ::testing::Test {
protected:
    display::testing::ScopedMachine machine{
        {{"\\\\.\\DISPLAY1", 0, 0, 64, 32, true}, {"\\\\.\\DISPLAY2", -32, 0, 32, 16}}};
    std::shared_ptr<screen::SimulatedScreen> primary = screen::make_simulated_screen({0, 0, 64, 32});
    std::shared_ptr<screen::SimulatedScreen> left = screen::make_simulated_screen({-32, 0, 0, 16});
    host::testing::ScopedEnv no_synthetic{"QUILLMARSH_SYNTHETIC", std::nullopt};
    log::Capture logs;

    void SetUp() override { screen::simulate_screens({primary, left}); }
    void TearDown() override { screen::simulate_screens({}); }

    std::vector<std::uint8_t> canvas_after(PictureReceiver& receiver, std::uint64_t sequence) {
        PictureSlot picture;
        EXPECT_TRUE(eventually([&] {
            picture = receiver.take();
            return picture && picture->sequence >= sequence;
        }));
        auto gpu = std::get<GpuPicturePtr>(picture->data);
        CapturedPicture full = *picture;
        full.width = gpu->desc.width;
        full.height = gpu->desc.height;
        auto bytes = read_texture_to_cpu(full);
        EXPECT_TRUE(bytes);
        return **bytes;
    }
};

std::uint8_t blue_at(const std::vector<std::uint8_t>& canvas, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
    return canvas[(std::size_t{y} * width + x) * 4];
}

TEST_F(Composite, PlacesEachDisplayAndLeavesGapsBlack) {
    auto source = start_capture({.display = display::kAllDisplays, .max_height = 1080, .gpu_pictures = true}, normal_desktop());
    ASSERT_TRUE(source) << source.error().chain_text();
    EXPECT_EQ((*source)->source_size(), (PictureSize{96, 32}));
    EXPECT_EQ((*source)->picture_size(), (PictureSize{96, 32}));
    ASSERT_TRUE((*source)->gpu_device());
    EXPECT_TRUE(logs.contains("capturing all 2 displays: desktop 96x32 at (-32, 0), streamed at 96x32"));
    auto receiver = (*source)->subscribe();
    primary->push_frame(solid(64, 32, 200));
    left->push_frame(solid(32, 16, 100));
    const auto canvas = canvas_after(receiver, 2);
    const struct {
        std::uint32_t x, y;
        std::uint8_t blue;
    } places[] = {{32, 0, 200}, {95, 31, 200}, {0, 0, 100}, {31, 15, 100}, {0, 16, 0}, {31, 31, 0}};
    for (const auto& p : places) EXPECT_EQ(blue_at(canvas, 96, p.x, p.y), p.blue) << p.x << "," << p.y;
    source->reset();
    EXPECT_EQ(logs.count("all-displays capture stopped: display 1 1 frames, display 2 1 frames"), 1u);
}

TEST_F(Composite, DebugGapsAreGrey) {
    host::testing::ScopedEnv gaps{"QUILLMARSH_DEBUG_GAPS", ""};
    auto source = start_capture({.display = display::kAllDisplays, .gpu_pictures = false}, normal_desktop());
    ASSERT_TRUE(source);
    EXPECT_FALSE((*source)->gpu_device()) << "CPU pictures keep the device out";
    auto receiver = (*source)->subscribe();
    primary->push_frame(solid(64, 32, 200));
    const auto canvas = canvas_after(receiver, 1);
    EXPECT_EQ(blue_at(canvas, 96, 0, 20), 64);
}

TEST_F(Composite, SizeChangeRestartsOnce) {
    auto source = start_capture({.display = display::kAllDisplays}, normal_desktop());
    ASSERT_TRUE(source);
    primary->push_frame(solid(80, 32, 1));
    primary->push_frame(solid(80, 40, 1));
    ASSERT_TRUE(eventually([&] { return primary->frames_taken() == 2; }));
    ASSERT_TRUE(eventually([&] { return (*source)->has_stopped(); }));
    EXPECT_EQ(logs.count("display 1 now delivers 80x32; restarting the all-displays capture"), 1u);
    EXPECT_EQ(logs.count("now delivers"), 1u) << "the message is logged once per composite";
}

TEST_F(Composite, StartFailures) {
    {
        display::testing::ScopedMachine none{std::vector<display::testing::Monitor>{}};
        EXPECT_EQ(start_capture({.display = display::kAllDisplays}, normal_desktop()).error().message(),
                  "no display to capture");
    }
    {
        display::testing::ScopedMachine wide{{{"\\\\.\\DISPLAY1", 0, 0, 8193, 1080, true}}};
        EXPECT_EQ(start_capture({.display = display::kAllDisplays}, normal_desktop()).error().message(),
                  "the desktop (8193x1080) is too large to stream as one picture");
    }
    left->fail_next_start("no such monitor");
    auto failed = start_capture({.display = display::kAllDisplays}, normal_desktop());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().chain_text(), "could not start the all-displays capture: no such monitor");
}

}  // namespace
}  // namespace quillmarsh::host::capture
