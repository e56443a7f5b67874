// quillmarsh-client's session window as its user meets it: a host capturing a display painted in four
// quadrants, the client on a 1920 x 1080 display of its own with the statistics overlay switched on in
// client.json. The picture and the overlay's two lines show; the native menu's first entry fills the
// screen and, chosen again, gives the window back; with the host gone, "Match your screen" connects
// again, the retry box comes, and Escape ends the client, which leaves its settings in client.json.
// Clicks and keys are XTest's, as a user's would be.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/test_support/window_image_png.hpp"
#include "quillmarsh/test_support/x_test_driver.hpp"
#include "quillmarsh/test_support/x_quadrants.hpp"
#include "quillmarsh/test_support/x_window_image.hpp"
#include "session_window_fixture.hpp"
#include "window_pictures.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;
namespace ts = test_support;

constexpr ts::Quadrants kQuadrants{0xE02020, 0x20C020, 0x2040E0, 0xE0E020};
// At 96 DPI: the native-menu button's middle, left of the right edge and below the top.
constexpr int kMenuButtonFromRight = 8 + 18, kMenuButtonY = 8 + 14;
// The native menu's entries, counted from its top: "Full screen" and "Match your screen".
constexpr int kFullScreenEntry = 1, kMatchScreenEntry = 3;
// The overlay's top left margin.
constexpr int kOverlayMargin = 12;

class SessionWindowAcceptance : public ts::SessionWindowTest {
protected:
    void SetUp() override {
        SessionWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(start_host_display());
        ASSERT_TRUE(ts::paint_quadrants(host_display->display(), kQuadrants));
    }

    // The client's settings for the paired computer: statistics on, the overlay at the top left.
    void write_client_settings() {
        save_client_settings(R"("statsOverlay": true, "overlayX": 0.0, "overlayY": 0.0)");
    }

    std::optional<ts::TopLevelWindow> window_named(const std::string& title, std::size_t index = 0) const {
        std::size_t seen = 0;
        for (const auto& w : ts::viewable_top_level_windows(xvfb->display())) {
            if (w.title == title && seen++ == index) return w;
        }
        return std::nullopt;
    }

    bool menu_shown() const {
        for (const auto& w : ts::viewable_top_level_windows(xvfb->display())) {
            if (w.override_redirect && w.width > 50 && w.height > 50) return true;
        }
        return false;
    }

    // Opens the native menu with a click on its button and chooses its `entry`th entry (from 1) by keys.
    void choose_menu_entry(const ts::TopLevelWindow& window, int entry) {
        // A busy window can miss a click that comes before it is ready: clicked again only while no menu came.
        bool opened = false;
        for (int attempt = 0; attempt < 5 && !opened; ++attempt) {
            ASSERT_TRUE(ts::click_in_window(xvfb->display(), window.id, window.width - kMenuButtonFromRight, kMenuButtonY));
            opened = ts::eventually([&] { return menu_shown(); }, 10s);
        }
        ASSERT_TRUE(opened) << "no menu\n" << client_log();
        for (int i = 0; i < entry; ++i) ASSERT_TRUE(ts::press_key(xvfb->display(), "Down"));
        ASSERT_TRUE(ts::press_key(xvfb->display(), "Return"));
        ASSERT_TRUE(ts::eventually([&] { return !menu_shown(); })) << "the menu stays\n" << client_log();
    }

    // The window's place and size once it is as `wanted` says.
    std::optional<ts::TopLevelWindow> window_becomes(const std::function<bool(const ts::TopLevelWindow&)>& wanted) {
        std::optional<ts::TopLevelWindow> last;
        ts::eventually(
            [&] {
                last = window_named("Quillmarsh");
                return last && wanted(*last);
            });
        return last;
    }
};

std::string place(const std::optional<ts::TopLevelWindow>& w) {
    return w ? fmt::format("{}x{} at {},{}", w->width, w->height, w->x, w->y) : "no window";
}

TEST_F(SessionWindowAcceptance, PictureOverlayMenuFullScreenAndTheRetryBox) {
    auto host = start_host();
    ASSERT_TRUE(host);
    write_client_settings();
    const std::string link = connect_link();
    ASSERT_FALSE(link.empty()) << "no connect link";
    auto client = start_client(link);

    // The picture, and the statistics in two lines over it.
    ASSERT_NE(wait_for_first_frame(client), 0u) << client.output() << client_log() << host_log();
    auto window = window_named("Quillmarsh");
    ASSERT_TRUE(window);
    const auto picture = client.wait_for_picture(window->id, [&](const ts::WindowImage& image) -> std::string {
        const auto rect = ts::video_rect(image);
        if (!rect) return "no video rectangle";
        // The overlay covers part of the top left quarter's middle only when it is wider than a quarter.
        std::string fault = ts::quadrant_fault(image, *rect, kQuadrants);
        const auto box = ts::overlay_box_at(image, kOverlayMargin, kOverlayMargin);
        if (fault.empty() && (!box || box->text_lines != 2)) {
            fault = box ? fmt::format("overlay {}x{} with {} lines", box->rect.width, box->rect.height, box->text_lines)
                        : "no overlay";
        }
        return fault;
    });
    const auto png = std::filesystem::current_path() / "session_window_overlay.png";
    if (picture.image) {
        EXPECT_TRUE(ts::save_png(*picture.image, png));
    }
    EXPECT_TRUE(picture.fault.empty()) << picture.fault << "\nimage: " << png << "\n" << client_log();
    EXPECT_EQ(window->width, 1280);
    EXPECT_EQ(window->height, 720);

    // The menu's first entry fills the screen; chosen again, it gives the window its place back.
    choose_menu_entry(*window, kFullScreenEntry);
    auto full = window_becomes([](const auto& w) { return w.width == kScreenWidth && w.height == kScreenHeight; });
    EXPECT_TRUE(full && full->width == kScreenWidth && full->x == 0 && full->y == 0) << place(full) << "\n" << client_log();
    if (full) choose_menu_entry(*full, kFullScreenEntry);
    auto restored = window_becomes([&](const auto& w) { return w.width == 1280 && w.height == 720; });
    EXPECT_TRUE(restored && restored->x == window->x && restored->y == window->y)
        << place(restored) << ", was " << place(window) << "\n" << client_log();

    // The host goes, and "Match your screen" connects again: the attempt finds nobody, the overlay
    // tells, and the box offers to try again or close.
    ASSERT_TRUE(ts::eventually([&] { return ts::set_host_stop_event(events.path()); }));
    EXPECT_EQ(host->wait(), 0) << host_log();
    choose_menu_entry(*window, kMatchScreenEntry);
    std::optional<ts::TopLevelWindow> box;
    ASSERT_TRUE(client.wait_until(
        [&] {
            box = window_named("Quillmarsh", 1);
            return box.has_value();
        }))
        << "no retry box\n" << client.output() << client_log();
    const auto image = ts::read_window_image(xvfb->display(), window->id);
    ASSERT_TRUE(image);
    EXPECT_TRUE(ts::save_png(*image, std::filesystem::current_path() / "session_window_host_gone.png"));
    EXPECT_TRUE(ts::overlay_box_at(*image, kOverlayMargin, kOverlayMargin)) << client_log();

    ASSERT_TRUE(ts::focus_window(xvfb->display(), box->id));
    ASSERT_TRUE(ts::press_key(xvfb->display(), "Escape"));
    EXPECT_EQ(client.wait(), 0) << client.output() << client_log();
    EXPECT_NE(client_log().find("closing after the failed connect"), std::string::npos) << client_log();

    // The window left its settings behind, with the screen matching the menu switched on.
    const auto saved = json::parse(read_file(client_folder() / "client.json").value_or(""));
    ASSERT_TRUE(saved);
    const json::Value* viewers = saved->find("viewers");
    const json::Value* mine = viewers != nullptr ? viewers->find(device->id) : nullptr;
    ASSERT_NE(mine, nullptr) << read_file(client_folder() / "client.json").value_or("");
    for (const char* key : {"statsOverlay", "matchScreen"}) {
        const json::Value* value = mine->find(key);
        EXPECT_TRUE(value != nullptr && value->as_bool() != nullptr && *value->as_bool()) << key;
    }
}

}  // namespace
}  // namespace quillmarsh
