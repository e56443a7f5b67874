// The session window's pointer on desktops without a window manager, as a new user tries it: the host
// captures a 1280 x 720 Xvfb that an ordinary X client (xclock, full screen) fills; the session window
// opens from a connect link on a 1600 x 900 Xvfb, in native-menu mode, and nobody gives it the focus
// (it stays PointerRoot). xdotool moves the pointer to a quarter and to three quarters of the window,
// each followed by a small relative step: the host's pointer follows every move. A right-button drag
// then stays relative until the release, though its pin takes the pointer from the window.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/test_support/x_test_driver.hpp"
#include "session_window_fixture.hpp"

namespace quillmarsh {
namespace {

namespace ts = test_support;

constexpr int kHostWidth = 1280, kHostHeight = 720;

// xdotool's standard output, when it ended with 0.
std::optional<std::string> xdotool(const std::string& display, const std::vector<std::string>& arguments) {
    const ts::CapturedRun run = ts::run_captured("/usr/bin/xdotool", arguments, {"DISPLAY=" + display}, "");
    if (run.exit_code != 0) return std::nullopt;
    return run.out;
}

// Where the display's pointer is, as `xdotool getmouselocation` says.
std::optional<std::pair<int, int>> pointer_at(const std::string& display) {
    const auto text = xdotool(display, {"getmouselocation"});
    std::smatch found;
    if (!text || !std::regex_search(*text, found, std::regex(R"(x:(-?\d+) y:(-?\d+))"))) return std::nullopt;
    return std::pair{std::stoi(found[1]), std::stoi(found[2])};
}

std::string place(const std::optional<std::pair<int, int>>& at) {
    return at ? fmt::format("{},{}", at->first, at->second) : "unknown";
}

class PointerWithoutWindowManager : public ts::SessionWindowTest {
protected:
    std::pair<int, int> client_screen() const override { return {1600, 900}; }

    // The host's pointer once `near` holds for it; none when it never does.
    std::optional<std::pair<int, int>> host_pointer_when(const std::function<bool(int, int)>& near) {
        std::optional<std::pair<int, int>> seen;
        const bool came = ts::eventually([&] {
            seen = pointer_at(host_display->display());
            return seen && near(seen->first, seen->second);
        });
        last_host_pointer = seen;
        return came ? seen : std::nullopt;
    }

    std::optional<std::pair<int, int>> last_host_pointer;
};

TEST_F(PointerWithoutWindowManager, TheHostsPointerFollowsAWindowThatNeverGotTheFocus) {
    ASSERT_TRUE(start_host_display());
    ts::ChildProcess xclock("/usr/bin/xclock", {"-geometry", fmt::format("{}x{}+0+0", kHostWidth, kHostHeight)},
                            {"DISPLAY=" + host_display->display()});
    ASSERT_TRUE(start_host());
    const std::string link = connect_link();
    ASSERT_FALSE(link.empty()) << "no connect link";
    auto client = start_client(link);
    const unsigned long window = client.wait_for_window([&](unsigned long) {
        const std::string log = client_log();
        return log.find("first frame on screen") != std::string::npos && log.find("input transport ready") != std::string::npos;
    });
    ASSERT_NE(window, 0u) << client.output() << client_log() << host_log();
    std::optional<ts::TopLevelWindow> placed;
    for (const auto& w : ts::viewable_top_level_windows(xvfb->display())) {
        if (w.id == window) placed = w;
    }
    ASSERT_TRUE(placed);
    auto host_driver = ts::XTestDriver::open(host_display->display());
    ASSERT_TRUE(host_driver);
    host_driver->move_to(5, 5);
    ASSERT_EQ(pointer_at(host_display->display()), std::pair(5, 5));

    const std::string id = std::to_string(window);
    for (const auto [fx, fy] : {std::pair{0.25, 0.25}, std::pair{0.75, 0.75}}) {
        SCOPED_TRACE(fmt::format("at {} of the window", fx));
        const int x = static_cast<int>(placed->width * fx), y = static_cast<int>(placed->height * fy);
        ASSERT_TRUE(xdotool(xvfb->display(), {"mousemove", "--window", id, std::to_string(x), std::to_string(y)}));
        ASSERT_TRUE(xdotool(xvfb->display(), {"mousemove_relative", "3", "3"}));
        // The picture fills the window: the window's point is the host's in proportion.
        const double want_x = (x + 3) * static_cast<double>(kHostWidth) / placed->width;
        const double want_y = (y + 3) * static_cast<double>(kHostHeight) / placed->height;
        EXPECT_TRUE(host_pointer_when([&](int hx, int hy) { return std::abs(hx - want_x) <= 2 && std::abs(hy - want_y) <= 2; }))
            << "the host's pointer is at " << place(last_host_pointer) << ", not near " << want_x << "," << want_y << "\n"
            << client_log();
    }
    EXPECT_EQ(client_log().find("pointer mode changed relative=true"), std::string::npos) << client_log();

    // The drag's pin takes the pointer, and with it the focus that followed the pointer: the window
    // holds a focus of its own, so the drag stays relative and the device's motion reaches the host.
    const auto before = pointer_at(host_display->display());
    ASSERT_TRUE(before);
    auto driver = ts::XTestDriver::open(xvfb->display());
    ASSERT_TRUE(driver);
    driver->button(3, true);
    ASSERT_TRUE(client.wait_until([&] { return client_log().find("pointer mode changed relative=true") != std::string::npos; }))
        << client_log();
    driver->move_by(40, 30);
    EXPECT_TRUE(host_pointer_when([&](int hx, int hy) { return hx >= before->first + 30 && hy >= before->second + 20; }))
        << "the host's pointer is at " << place(last_host_pointer) << ", was " << place(before) << "\n" << client_log();
    EXPECT_EQ(client_log().find("pointer mode changed relative=false"), std::string::npos) << "relative before the release\n"
                                                                                         << client_log();
    driver->button(3, false);
    EXPECT_TRUE(client.wait_until([&] { return client_log().find("pointer mode changed relative=false") != std::string::npos; }))
        << client_log();
    client.kill();
    stop_host();
}

}  // namespace
}  // namespace quillmarsh
