#include "win/render/window_presenter.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "quillmarsh/platform/main_window.hpp"
#include "quillmarsh/platform/simulated_video_encoder.hpp"
#include "quillmarsh/test_support/x_window_image.hpp"
#include "support/gtk_on_xvfb.hpp"

namespace quillmarsh::viewer::render {
namespace {

using platform::window::SurfaceChoice;
using platform::window::SurfaceKind;

// 320 x 180: the top-left quadrant white, the rest dark grey.
decoder::DecodedPicture decoded_quadrant_picture() {
    constexpr std::uint32_t w = 320, h = 180;
    std::vector<std::uint8_t> nv12(std::size_t{w} * h * 3 / 2, 128);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) nv12[y * w + x] = (x < w / 2 && y < h / 2) ? 235 : 60;
    }
    auto encoder = platform::simulated::make_x264(w, h, 60, 2000);
    auto decoder = decoder::VideoDecoder::create(false);
    EXPECT_TRUE(decoder);
    const auto encoded = encoder->encode_planes(nv12.data(), w, true, 0);
    auto out = decoder->decode(encoded.bytes, true, 1500);
    EXPECT_TRUE(out && out->picture);
    return std::move(*out->picture);
}

bool near(const std::array<int, 3>& got, const std::array<int, 3>& want, int tolerance) {
    for (int i = 0; i < 3; ++i) {
        if (std::abs(got[i] - want[i]) > tolerance) return false;
    }
    return true;
}

// A 320 x 240 window shows the decoded 320 x 180 picture letterboxed (rows 30 to 209) with the menu
// button drawn over it, read back from the X server, through GL, through cairo and through the surface
// the machine chooses.
TEST(WindowPresenter, TheWindowShowsTheDecodedPicture) {
    auto xvfb = viewer::testing::GtkOnXvfb::start(640, 480);
    if (!xvfb) GTEST_SKIP() << "no Xvfb";
    ::setenv("LP_NUM_THREADS", "0", 0);
    const auto picture = decoded_quadrant_picture();
    struct Case {
        const char* name;
        SurfaceChoice choice;
        SurfaceKind surface;
        const char* reason;
    };
    // Mesa's rasteriser here: GL asked for draws off the window, and the machine's choice is cairo.
    const Case cases[] = {
        {"gl", SurfaceChoice::Gl, SurfaceKind::OffscreenGl, "software rasteriser, so GL draws off the window"},
        {"cairo", SurfaceChoice::Cairo, SurfaceKind::Cairo, "cairo was asked for"},
        {"machine", SurfaceChoice::Machine, SurfaceKind::Cairo, "a software rasteriser: cairo draws"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowPresenter presenter([](std::uint32_t w, std::uint32_t) {
            const auto right = static_cast<std::int32_t>(w) - 8;
            return FrameLayout{PixelRect{right - 36, 8, right, 36}, std::nullopt, 1};
        });
        platform::window::WindowOptions options;
        options.width = 320;
        options.height = 240;
        options.surface = c.choice;
        auto window = platform::window::GtkMainWindow::create(options, presenter, [](const auto&) {});
        ASSERT_TRUE(window) << window.error().chain_text();
        EXPECT_EQ((*window)->surface_kind(), c.surface);
        EXPECT_NE((*window)->surface_reason().find(c.reason), std::string::npos) << (*window)->surface_reason();
        ASSERT_TRUE((*window)->run_until([&] { return (*window)->client_width() == 320; }, std::chrono::seconds(5)));

        EXPECT_FALSE(presenter.submit(picture));
        EXPECT_TRUE(presenter.submit(picture)) << "the older picture was not drawn yet";
        (*window)->queue_redraw();
        // The server has the window's content once the picture is painted and the loop is idle.
        std::optional<test_support::WindowImage> image;
        ASSERT_TRUE((*window)->run_until(
            [&] {
                image = test_support::read_window_image(xvfb->display(), (*window)->x_window());
                return image && image->width == 320 && near(image->at(40, 60), {255, 255, 255}, 12);
            },
            std::chrono::seconds(5)));
        EXPECT_FALSE(presenter.take_error());
        const auto timing = (*window)->frame_timing();
        ASSERT_TRUE(timing) << "the frame clock ticks";
        EXPECT_GT(timing->refresh_period.count(), 0);
        EXPECT_LE(timing->last_frame, std::chrono::steady_clock::now() + std::chrono::seconds(1));
        ASSERT_EQ(image->width, 320);
        ASSERT_EQ(image->height, 240);
        EXPECT_TRUE(near(image->at(160, 10), {0, 0, 0}, 2)) << "bar above";
        EXPECT_TRUE(near(image->at(160, 230), {0, 0, 0}, 2)) << "bar below";
        EXPECT_TRUE(near(image->at(40, 60), {255, 255, 255}, 12)) << "white quadrant";
        EXPECT_TRUE(near(image->at(240, 160), {51, 51, 51}, 12)) << "grey quadrant";
        EXPECT_TRUE(near(image->at(294, 15), {255, 255, 255}, 2)) << "menu button bar";
        EXPECT_TRUE(near(image->at(280, 10), {26, 26, 31}, 3)) << "menu button";

        // Full screen without a window manager: undecorated over the monitor, and back.
        const auto monitor = (*window)->monitor();
        ASSERT_TRUE(monitor);
        EXPECT_EQ(monitor->geometry, (platform::window::Rect{0, 0, 640, 480}));
        const auto saved = (*window)->placement();
        (*window)->set_placement(monitor->geometry, false);
        EXPECT_TRUE((*window)->run_until([&] { return (*window)->client_width() == 640 && (*window)->client_height() == 480; },
                                         std::chrono::seconds(5)));
        (*window)->set_placement(saved, true);
        EXPECT_TRUE((*window)->run_until([&] { return (*window)->client_width() == 320; }, std::chrono::seconds(5)));
    }
}

}  // namespace
}  // namespace quillmarsh::viewer::render
