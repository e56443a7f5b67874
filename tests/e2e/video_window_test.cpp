// The picture path end to end: quillmarsh-host on its synthetic source, paired with the local backend,
// and quillmarsh-client opening a connect link in its session window on a private Xvfb. The window's
// image, read from the X server, must show the synthetic picture: once drawn by GL, once by cairo;
// and a host capturing a display of its own shows that display's quadrants.
// Everything lives in a private network namespace, since our stack gathers no loopback candidates.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quillmarsh/test_support/window_image_png.hpp"
#include "quillmarsh/test_support/x_quadrants.hpp"
#include "quillmarsh/test_support/x_window_image.hpp"
#include "session_window_fixture.hpp"
#include "window_pictures.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;
using test_support::WindowImage;
using test_support::brightness;
using test_support::video_rect;

// The synthetic source's clock: the wall clock's milliseconds modulo 2^24, as its bar code carries them.
std::uint32_t clock_ms() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count() % (1 << 24));
}

// What is missing from the synthetic picture in `image`, made after `started_ms`; empty when all of it is there.
std::vector<std::string> synthetic_picture_faults(const WindowImage& image, std::uint32_t started_ms) {
    auto rect = video_rect(image);
    if (!rect) return {"no video rectangle"};
    std::vector<std::string> faults;
    const test_support::Rect r = *rect;
    const double cell = r.width * 24.0 / 1920.0;
    const auto cell_value = [&](int i) {
        return brightness(image.at(r.left + static_cast<int>((i + 0.5) * cell), r.top + static_cast<int>(cell / 2)));
    };
    if (cell_value(0) < 3 * 200) faults.push_back(fmt::format("bar code cell 0 not white ({})", cell_value(0)));
    if (cell_value(1) > 3 * 55) faults.push_back(fmt::format("bar code cell 1 not black ({})", cell_value(1)));
    std::uint32_t ms = 0;
    for (int i = 2; i < 26; ++i) ms = ms << 1 | (cell_value(i) > 3 * 128 ? 1u : 0u);
    // Within the run, counted modulo the bar code's 2^24 ms: a busy machine makes it older, never outside.
    if (((ms - started_ms) & 0xFFFFFFu) > ((clock_ms() - started_ms) & 0xFFFFFFu)) {
        faults.push_back(fmt::format("bar code time {} outside the run since {}", ms, started_ms));
    }

    // Green runs from 30 at the top to 70 at the bottom; the median of a row steps round the square.
    int previous = -1;
    for (const double u : {0.2, 0.4, 0.6, 0.8}) {
        const int y = r.top + static_cast<int>(u * r.height);
        std::vector<int> greens;
        for (int x = r.left; x < r.left + r.width; ++x) greens.push_back(image.at(x, y)[1]);
        std::nth_element(greens.begin(), greens.begin() + greens.size() / 2, greens.end());
        const int green = greens[greens.size() / 2];
        const int expected = static_cast<int>(u * 40 + 30);
        if (std::abs(green - expected) > 8) faults.push_back(fmt::format("green {} at {:.1f} of the height, not {}", green, u, expected));
        if (green < previous) faults.push_back("green falls towards the bottom");
        previous = green;
    }

    // The light square, a sixth of the height on a side: that many rows each with a light run as wide.
    const int side = r.height / 6;
    int rows = 0, best = 0;
    for (int y = r.top + static_cast<int>(cell) + 2; y < r.top + r.height; ++y) {
        int run = 0, longest = 0;
        for (int x = r.left; x < r.left + r.width; ++x) {
            run = brightness(image.at(x, y)) > 3 * 215 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        rows = std::abs(longest - side) <= side / 8 ? rows + 1 : 0;
        best = std::max(best, rows);
    }
    if (std::abs(best - side) > side / 8) faults.push_back(fmt::format("no square of side {} (rows {})", side, best));
    return faults;
}

struct RendererCase {
    const char* name;
    bool force_fallback;
};

void PrintTo(const RendererCase& renderer, std::ostream* out) { *out << renderer.name; }

using test_support::SessionWindowTest;

class VideoWindow : public SessionWindowTest, public ::testing::WithParamInterface<RendererCase> {};

TEST_P(VideoWindow, TheSessionWindowShowsTheHostsSyntheticPicture) {
    const std::uint32_t started_ms = clock_ms();
    auto host = start_host();
    ASSERT_TRUE(host);
    const std::string link = connect_link();
    ASSERT_FALSE(link.empty()) << "no connect link";

    std::vector<std::string> client_environment;
    client_environment.emplace_back(std::string("QUILLMARSH_FORCE_FALLBACK_RENDERER=") + (GetParam().force_fallback ? "1" : "0"));
    auto client = start_client(link, std::move(client_environment));
    const unsigned long window = wait_for_first_frame(client);
    ASSERT_NE(window, 0u) << client.output() << client_log() << host_log();

    const auto picture = client.wait_for_picture(window, [&](const WindowImage& image) {
        return fmt::format("{}", fmt::join(synthetic_picture_faults(image, started_ms), "; "));
    });
    const auto png = std::filesystem::current_path() / fmt::format("video_window_{}.png", GetParam().name);
    if (picture.image) {
        EXPECT_TRUE(test_support::save_png(*picture.image, png));
    }
    EXPECT_TRUE(picture.fault.empty()) << picture.fault << "\nimage: " << png << "\n"
                                       << client.output() << client_log() << host_log();
    const std::string drawn_with = GetParam().force_fallback ? "video drawn with cairo" : "video drawn with OpenGL";
    EXPECT_NE(client_log().find(drawn_with), std::string::npos) << client_log();

    client.kill();
    EXPECT_TRUE(test_support::eventually([&] { return test_support::set_host_stop_event(events.path()); }));
}

// The host captures a display of its own, painted in quadrants; the client's window shows them.
TEST_F(SessionWindowTest, TheSessionWindowShowsTheQuadrantsOfTheHostsDisplay) {
    ASSERT_TRUE(start_host_display());
    constexpr test_support::Quadrants kQuadrants{0xE02020, 0x20C020, 0x2040E0, 0xE0E020};
    ASSERT_TRUE(test_support::paint_quadrants(host_display->display(), kQuadrants));
    auto host = start_host();
    ASSERT_TRUE(host);
    const std::string link = connect_link();
    ASSERT_FALSE(link.empty()) << "no connect link";

    auto client = start_client(link);
    const unsigned long window = wait_for_first_frame(client);
    ASSERT_NE(window, 0u) << client.output() << client_log() << host_log();

    const auto picture = client.wait_for_picture(window, [&](const WindowImage& image) -> std::string {
        const auto rect = video_rect(image);
        return rect ? test_support::quadrant_fault(image, *rect, kQuadrants) : "no video rectangle";
    });
    const auto png = std::filesystem::current_path() / "video_window_quadrants.png";
    if (picture.image) {
        EXPECT_TRUE(test_support::save_png(*picture.image, png));
    }
    EXPECT_TRUE(picture.fault.empty()) << picture.fault << "\nimage: " << png << "\n" << client.output() << client_log()
                                       << host_log();
    client.kill();
    EXPECT_TRUE(test_support::eventually([&] { return test_support::set_host_stop_event(events.path()); }));
}

INSTANTIATE_TEST_SUITE_P(Renderers, VideoWindow,
                         ::testing::Values(RendererCase{"gl", false}, RendererCase{"fallback", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmarsh
