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

// Frames of one colour per row index, with a row pitch wider than the pixels.
screen::SimulatedFrame frame(std::uint32_t width, std::uint32_t height, std::uint8_t tag, std::uint32_t padding = 32) {
    screen::SimulatedFrame f{.width = width, .height = height, .row_pitch = width * 4 + padding};
    f.bytes.assign(std::size_t{f.row_pitch} * height, 0xEE);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            auto* p = &f.bytes[std::size_t{y} * f.row_pitch + x * 4];
            p[0] = tag;
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(x);
            p[3] = 255;
        }
    }
    return f;
}

CaptureMachine normal_desktop() {
    auto machine = default_capture_machine();
    machine.is_secure_desktop = [] { return false; };
    return machine;
}

class OneDisplay : public ::testing::Test {
protected:
    display::testing::ScopedMachine machine{{{"\\\\.\\DISPLAY1", 0, 0, 64, 32, true}}};
    std::shared_ptr<screen::SimulatedScreen> monitor = screen::make_simulated_screen({0, 0, 64, 32});
    host::testing::ScopedEnv no_synthetic{"QUILLMARSH_SYNTHETIC", std::nullopt};
    log::Capture logs;

    void SetUp() override { screen::simulate_screens({monitor}); }
    void TearDown() override { screen::simulate_screens({}); }

    PictureSlot next(PictureReceiver& receiver) {
        EXPECT_TRUE(eventually([&] { return receiver.has_newer() || receiver.closed(); }));
        return receiver.take();
    }
};

TEST_F(OneDisplay, CpuPicturesArePackedAndScaled) {
    auto source = start_capture({.display = 0, .max_height = 16, .gpu_pictures = false}, normal_desktop());
    ASSERT_TRUE(source) << source.error().chain_text();
    EXPECT_EQ((*source)->picture_size(), (PictureSize{32, 16}));
    EXPECT_EQ((*source)->source_size(), (PictureSize{64, 32}));
    EXPECT_FALSE((*source)->gpu_device());
    auto receiver = (*source)->subscribe();
    monitor->push_frame(frame(64, 32, 9));
    auto picture = next(receiver);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->sequence, 1u);
    const auto& bytes = *std::get<CpuPixels>(picture->data);
    ASSERT_EQ(bytes.size(), 32u * 16 * 4);
    // Target (x, y) takes source (2x, 2y): green holds the row, red the column, no padding bytes.
    EXPECT_EQ(bytes[(5 * 32 + 7) * 4 + 1], 10);
    EXPECT_EQ(bytes[(5 * 32 + 7) * 4 + 2], 14);
    EXPECT_EQ(bytes[(15 * 32 + 31) * 4 + 2], 62);
}

TEST_F(OneDisplay, GpuSnapshotsThenCpuAfterOneFailure) {
    auto source = start_capture({.display = 0, .gpu_pictures = true}, normal_desktop());
    ASSERT_TRUE(source) << source.error().chain_text();
    auto gpu = (*source)->gpu_device();
    ASSERT_TRUE(gpu);
    EXPECT_TRUE(gpu->device->multithread_protected());
    auto receiver = (*source)->subscribe();
    monitor->push_frame(frame(64, 32, 1));
    auto first = next(receiver);
    ASSERT_TRUE(first);
    ASSERT_TRUE(std::holds_alternative<GpuPicturePtr>(first->data));
    auto back = read_texture_to_cpu(*first);
    ASSERT_TRUE(back);
    EXPECT_EQ((**back)[(3 * 64 + 5) * 4 + 2], 5);

    gpu->device->fail_texture_creations(1);
    monitor->push_frame(frame(64, 32, 2));
    auto second = next(receiver);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->sequence, 2u);
    ASSERT_TRUE(std::holds_alternative<CpuPixels>(second->data)) << "the failing frame itself goes to the CPU";
    EXPECT_EQ((*std::get<CpuPixels>(second->data))[0], 2);
    monitor->push_frame(frame(64, 32, 3));
    auto third = next(receiver);
    ASSERT_TRUE(third);
    EXPECT_TRUE(std::holds_alternative<CpuPixels>(third->data));
    EXPECT_EQ(logs.count("GPU snapshot failed; using CPU capture: the GPU is out of memory"), 1u);
}

TEST_F(OneDisplay, FrameOfAnotherSizeEndsTheCapture) {
    auto source = start_capture({.display = 0, .gpu_pictures = false}, normal_desktop());
    ASSERT_TRUE(source);
    auto receiver = (*source)->subscribe();
    monitor->push_frame(frame(64, 32, 1));
    monitor->push_frame(frame(80, 32, 2));
    ASSERT_TRUE(eventually([&] { return (*source)->has_stopped(); }));
    auto last = receiver.take();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->sequence, 1u) << "the frame of the new size is not published";
    EXPECT_TRUE(logs.contains("Windows cursor capture started"));
}

TEST_F(OneDisplay, StartFailureAndDisplayBeyondTheList) {
    monitor->fail_next_start("the screen is gone");
    auto failed = start_capture({.display = 0, .gpu_pictures = false}, normal_desktop());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().chain_text(), "could not start capture: the screen is gone");
    // An index past the list captures the monitor at the origin.
    auto source = start_capture({.display = 7, .gpu_pictures = false}, normal_desktop());
    ASSERT_TRUE(source);
    EXPECT_EQ((*source)->source_size(), (PictureSize{64, 32}));
}

TEST_F(OneDisplay, ClosedItemEndsWithoutError) {
    auto source = start_capture({.display = 0, .gpu_pictures = false}, normal_desktop());
    ASSERT_TRUE(source);
    monitor->close();
    ASSERT_TRUE(eventually([&] { return (*source)->has_stopped(); }));
    source->reset();
    EXPECT_FALSE(logs.contains("could not stop Windows capture"));
}

}  // namespace
}  // namespace quillmarsh::host::capture
