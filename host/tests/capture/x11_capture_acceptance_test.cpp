// Capture of a real X display: a private Xvfb with two RandR monitors showing colour bars.

#include <gtest/gtest.h>

// Before the X headers, whose macros take some of its names.
#include "cursor/cursor_shape.hpp"

#include "capture/capture_gpu.hpp"
#include "capture/nv12_check.hpp"
#include "capture/nv12_converter.hpp"
#include "capture/picture_bytes.hpp"
#include "capture/start_capture.hpp"
#include "quillmarsh/testing/eventually.hpp"
#include "capture/xvfb_screen.hpp"
#include <X11/cursorfont.h>
#include "quillmarsh/testing/temp_dir.hpp"
#include "support/host_process.hpp"
#include "support/scoped_env.hpp"

namespace quillmarsh::host::capture {
namespace {

using quillmarsh::testing::eventually;

struct Rgb {
    int r, g, b;
    unsigned long pixel() const { return static_cast<unsigned long>(r << 16 | g << 8 | b); }
};

constexpr Rgb kBars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                          {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
constexpr int kBarWidth = 240;  // 8 bars over a 1920-wide monitor

// The right monitor shows the bars in reverse, so a picture of the wrong monitor cannot pass.
Rgb bar_colour(int monitor, int bar) { return kBars[monitor == 0 ? bar : 7 - bar]; }

CaptureMachine normal_desktop() {
    auto machine = default_capture_machine();
    machine.is_secure_desktop = [] { return false; };
    return machine;
}

class X11Capture : public ::testing::Test {
protected:
    testing::XvfbScreen x{3840, 1080};
    host::testing::ScopedEnv display{"DISPLAY", x.name()};
    host::testing::ScopedEnv no_synthetic{"QUILLMARSH_SYNTHETIC", std::nullopt};

    void SetUp() override {
        ASSERT_TRUE(x.ok()) << "Xvfb did not start";
        x.set_monitors({{"QM-LEFT", 0, 0, 1920, 1080, true}, {"QM-RIGHT", 1920, 0, 1920, 1080}});
        for (int m = 0; m < 2; ++m) {
            for (int bar = 0; bar < 8; ++bar) x.fill(m * 1920 + bar * kBarWidth, 0, kBarWidth, 1080, bar_colour(m, bar).pixel());
        }
    }

    // The newest picture after `after`, as NV12 at the picture size (the encoder's view).
    std::pair<CapturedPicture, d3d11::TexturePtr> nv12_picture(PictureReceiver& receiver, std::uint64_t after = 0) {
        PictureSlot picture;
        EXPECT_TRUE(eventually([&] {
            picture = receiver.take();
            return picture && picture->sequence > after;
        }));
        if (!picture) return {};
        GpuPicturePtr gpu;
        if (auto* on_gpu = std::get_if<GpuPicturePtr>(&picture->data)) {
            gpu = *on_gpu;
        } else {
            auto device = create_capture_gpu(*d3d11::create_device());
            auto uploaded = upload_bgra(*device, picture->width, picture->height, *std::get<CpuPixels>(picture->data));
            EXPECT_TRUE(uploaded);
            gpu = *uploaded;
        }
        auto converter = create_video_processor({gpu->device, gpu->context}, gpu->desc.width, gpu->desc.height,
                                                picture->width, picture->height, 60);
        EXPECT_TRUE(converter);
        auto nv12 = (*converter)->convert_to_nv12(*gpu->texture);
        EXPECT_TRUE(nv12);
        return {*picture, *nv12};
    }

    // Each bar of `monitors` (left edge in desktop pixels of a `desktop_width` wide area) at its place.
    void expect_bars(const QmGpuTextureHeader& nv12, const std::vector<std::pair<int, int>>& monitors, int desktop_x,
                     int desktop_width, const char* what) {
        for (const auto& [monitor, left] : monitors) {
            for (int bar = 0; bar < 8; ++bar) {
                const double x = left - desktop_x + bar * kBarWidth + kBarWidth / 2.0;
                const auto px = static_cast<std::uint32_t>(x * nv12.width / desktop_width) & ~1u;
                const Rgb c = bar_colour(monitor, bar);
                const auto want = testing::bt601_limited(c.r, c.g, c.b);
                const auto got = testing::nv12_at(nv12, px, nv12.height / 2);
                EXPECT_NEAR(got.y, want.y, 2) << what << " monitor " << monitor << " bar " << bar;
                EXPECT_NEAR(got.u, want.u, 2) << what << " monitor " << monitor << " bar " << bar;
                EXPECT_NEAR(got.v, want.v, 2) << what << " monitor " << monitor << " bar " << bar;
            }
        }
    }
};

TEST_F(X11Capture, EachDisplayAsGpuAndCpuPictures) {
    for (bool gpu : {true, false}) {
        for (std::uint32_t display : {0u, 1u}) {
            auto source = start_capture({.display = display, .frame_rate = 60, .capture_cursor = false, .gpu_pictures = gpu},
                                        normal_desktop());
            ASSERT_TRUE(source) << source.error().chain_text();
            EXPECT_EQ((*source)->source_size(), (PictureSize{1920, 1080}));
            EXPECT_EQ(static_cast<bool>((*source)->gpu_device()), gpu);
            auto receiver = (*source)->subscribe();
            auto [picture, nv12] = nv12_picture(receiver);
            ASSERT_TRUE(nv12);
            EXPECT_EQ(std::holds_alternative<GpuPicturePtr>(picture.data), gpu);
            expect_bars(*nv12->header(), {{static_cast<int>(display), 0}}, 0, 1920, gpu ? "gpu" : "cpu");
        }
    }
}

TEST_F(X11Capture, AllDisplaysAsOneCanvas) {
    for (bool gpu : {true, false}) {
        auto source = start_capture({.display = display::kAllDisplays, .max_height = 1080, .capture_cursor = false,
                                     .gpu_pictures = gpu},
                                    normal_desktop());
        ASSERT_TRUE(source) << source.error().chain_text();
        EXPECT_EQ((*source)->source_size(), (PictureSize{3840, 1080}));
        EXPECT_EQ((*source)->picture_size(), (PictureSize{2714, 762}));
        auto receiver = (*source)->subscribe();
        // Both monitors have delivered once the canvas was published twice.
        auto [picture, nv12] = nv12_picture(receiver, 1);
        ASSERT_TRUE(nv12);
        expect_bars(*nv12->header(), {{0, 0}, {1, 1920}}, 0, 3840, gpu ? "gpu canvas" : "cpu canvas");
    }
}

TEST_F(X11Capture, RedrawShowsAndResizingEndsTheCapture) {
    auto source = start_capture({.display = 0, .capture_cursor = false}, normal_desktop());
    ASSERT_TRUE(source) << source.error().chain_text();
    auto receiver = (*source)->subscribe();
    auto [first, first_nv12] = nv12_picture(receiver);
    ASSERT_TRUE(first_nv12);
    x.fill(0, 0, 1920, 1080, Rgb{255, 0, 0}.pixel());
    const auto red = testing::bt601_limited(255, 0, 0);
    std::uint64_t seen = first.sequence;
    bool redrawn = false;
    for (int tries = 0; tries < 50 && !redrawn; ++tries) {
        auto [picture, nv12] = nv12_picture(receiver, seen);
        ASSERT_TRUE(nv12);
        seen = picture.sequence;
        redrawn = std::abs(testing::nv12_at(*nv12->header(), 100, 500).y - red.y) <= 2;
    }
    EXPECT_TRUE(redrawn) << "a newer picture shows the redraw";
    x.set_monitors({{"QM-LEFT", 0, 0, 1600, 1080, true}, {"QM-RIGHT", 1920, 0, 1920, 1080}});
    EXPECT_TRUE(eventually([&] { return (*source)->has_stopped(); }));
}

TEST_F(X11Capture, StatusListsBothMonitors) {
    quillmarsh::testing::TempDir config;
    host::testing::ProcessOptions options;
    options.environment = {{"QUILLMARSH_CONFIG_DIR", config.path().string()}, {"DISPLAY", x.name()}, {"NO_COLOR", "1"}};
    auto status = host::testing::run_host({"status"}, options);
    EXPECT_EQ(status.exit_code, 0) << status.err;
    EXPECT_NE(status.out.find("monitor 0: QM-LEFT (1920x1080 at 0,0, primary)\n"
                              "monitor 1: QM-RIGHT (1920x1080 at 1920,0)\n"
                              "monitors: all displays can be streamed as one picture\n"),
              std::string::npos)
        << status.out;
}

// Windows always has a primary display: where X names none, the one at 0,0 (else the first) is it.
TEST(X11Displays, StatusNamesAPrimaryWhereXNamesNone) {
    struct Case {
        std::vector<testing::XMonitorLayout> monitors;  // none: Xvfb's own
        std::vector<std::string> listed;                // lines, in any order
    };
    const std::vector<Case> cases{
        {{}, {"monitor 0: screen (2560x1440 at 0,0, primary)\n"}},
        {{{"QM-RIGHT", 1280, 0, 1280, 1440}, {"QM-LEFT", 0, 0, 1280, 1440}},
         {": QM-RIGHT (1280x1440 at 1280,0)\n", ": QM-LEFT (1280x1440 at 0,0, primary)\n"}},
        {{{"QM-LOW", 0, 720, 1280, 720}, {"QM-HIGH", 1280, 0, 1280, 720}},
         {"monitor 0: QM-LOW (1280x720 at 0,720, primary)\n", "monitor 1: QM-HIGH (1280x720 at 1280,0)\n"}},
    };
    for (const Case& c : cases) {
        testing::XvfbScreen x{2560, 1440};
        ASSERT_TRUE(x.ok()) << "Xvfb did not start";
        if (!c.monitors.empty()) x.set_monitors(c.monitors);
        quillmarsh::testing::TempDir config;
        host::testing::ProcessOptions options;
        options.environment = {{"QUILLMARSH_CONFIG_DIR", config.path().string()}, {"DISPLAY", x.name()}, {"NO_COLOR", "1"}};
        auto status = host::testing::run_host({"status"}, options);
        EXPECT_EQ(status.exit_code, 0) << status.err;
        for (const auto& line : c.listed) EXPECT_NE(status.out.find(line), std::string::npos) << line << status.out;
    }
}

TEST_F(X11Capture, CursorShapeOfTheXDisplay) {
    auto shape = cursor::read_cursor_shape(std::nullopt);
    ASSERT_TRUE(shape);
    EXPECT_TRUE(shape->visible);
    ASSERT_TRUE(shape->png);
    EXPECT_GT(shape->width, 0.0);
    auto again = cursor::read_cursor_shape(shape->identity);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->png) << "the same cursor is not encoded again";

    // Under a window with a cursor of its own, as over a terminal: another cursor, still shown.
    Display* d = x.display();
    const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 3840, 1080, 0, 0, 0);
    XDefineCursor(d, window, XCreateFontCursor(d, XC_xterm));
    XMapRaised(d, window);
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 100, 100);
    XSync(d, False);
    decltype(cursor::read_cursor_shape(std::nullopt)) over_window;
    ASSERT_TRUE(quillmarsh::testing::eventually([&] {
        over_window = cursor::read_cursor_shape(shape->identity);
        return over_window && over_window->identity != shape->identity;
    }));
    EXPECT_TRUE(over_window->visible);
    EXPECT_TRUE(over_window->png);
}

TEST(SyntheticSource, FullHdWithTheWallClockInItsBarCode) {
    host::testing::ScopedEnv synthetic{"QUILLMARSH_SYNTHETIC", ""};
    const std::uint32_t started_ms = synthetic_clock_ms();
    auto source = start_capture({.display = 0, .frame_rate = 30, .max_height = 0}, normal_desktop());
    ASSERT_TRUE(source);
    EXPECT_EQ((*source)->picture_size(), (PictureSize{1920, 1080}));
    auto receiver = (*source)->subscribe();
    ASSERT_TRUE(eventually([&] { return receiver.has_newer(); }));
    auto picture = receiver.take();
    const std::uint32_t taken_ms = synthetic_clock_ms();
    const auto& bytes = *std::get<CpuPixels>(picture->data);
    auto ms = testing::read_bar_code(bytes.data(), 1920, 1080);
    ASSERT_TRUE(ms);
    // Between the source's start and the picture's arrival, counted modulo the bar code's 2^24 ms:
    // a busy machine makes it older, never outside.
    EXPECT_LE((*ms - started_ms) & 0xFFFFFF, (taken_ms - started_ms) & 0xFFFFFF)
        << "the bar code reads the wall clock: " << *ms << " outside " << started_ms << ".." << taken_ms;
    ASSERT_TRUE(eventually([&] { return receiver.has_newer(); }));
    EXPECT_GT(receiver.take()->sequence, picture->sequence);
}

}  // namespace
}  // namespace quillmarsh::host::capture
