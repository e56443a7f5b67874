// The session window's view and pointer end to end: quillmarsh-host capturing a private Xvfb of its own,
// on which an ordinary X client (the input recorder) takes what the host injects, and quillmarsh-client's
// session window on another Xvfb. The page's pointer and wheel reach the host as the user gave them, a
// 2x zoom shows the magnified quarter and the pointer maps through it, the page's update action opens
// the update window, and on a desktop whose cursor is shown the window's pointer goes where it is pointed.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quillmarsh/test_support/page_socket.hpp"
#include "quillmarsh/test_support/window_image_png.hpp"
#include "quillmarsh/test_support/x_input_recorder.hpp"
#include "quillmarsh/test_support/x_quadrants.hpp"
#include "quillmarsh/test_support/x_test_driver.hpp"
#include "quillmarsh/test_support/x_window_image.hpp"
#include "session_window_fixture.hpp"
#include "window_pictures.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;
namespace ts = test_support;
using Kind = ts::XRecordedEvent::Kind;

constexpr ts::Quadrants kQuadrants{0xE02020, 0x20C020, 0x2040E0, 0xE0E020};
// The session window's client area and the host's display: the picture fills the window one to one.
constexpr int kWidth = 1280, kHeight = 720;

// The next recorded event of that kind which `matches`, skipping others; none when none comes.
std::optional<ts::XRecordedEvent> next_matching(ts::XInputRecorder& recorder, Kind kind,
                                                const std::function<bool(const ts::XRecordedEvent&)>& matches) {
    for (int i = 0; i < 200; ++i) {
        auto seen = recorder.next(kind);
        if (!seen) return std::nullopt;
        if (matches(*seen)) return seen;
    }
    return std::nullopt;
}

// The host's pixel for a position given as fractions of its display: the last pixel stands for 1.
std::function<bool(const ts::XRecordedEvent&)> at(double fx, double fy) {
    const long x = std::lround(fx * (kWidth - 1)), y = std::lround(fy * (kHeight - 1));
    return [x, y](const ts::XRecordedEvent& e) { return e.x == x && e.y == y; };
}

class SessionWindowView : public ts::SessionWindowTest {
protected:
    // The host on its own display, painted in quadrants under the recorder's window.
    void start_capturing_host() {
        ASSERT_TRUE(start_host_display());
        ASSERT_TRUE(ts::paint_quadrants(host_display->display(), kQuadrants));
        recorder = ts::XInputRecorder::open(host_display->display());
        ASSERT_TRUE(recorder);
        ASSERT_TRUE(start_host());
    }

    // The client's window once its picture is on screen and input can go (and, with the page, the page
    // says connected); 0 when that does not come.
    unsigned long open_window(ts::SessionWindowClient& client, bool page) {
        const unsigned long window = client.wait_for_window([&](unsigned long) {
            const std::string log = client_log();
            if (count(log, "first frame on screen") <= windows_opened || count(log, "input transport ready") <= windows_opened)
                return false;
            return !page || ts::ask_page(socket, "document.getElementById('state-text').textContent") == R"("connected")";
        });
        if (window != 0) ++windows_opened;
        return window;
    }

    // The client's log is one file for every client of the test.
    static std::size_t count(const std::string& text, const std::string& line) {
        std::size_t n = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    }

    std::vector<std::string> page_environment() const {
        return {"QUILLMARSH_TEST_UI_PAGE=" + backend->origin() + "/native-ui", "QUILLMARSH_TEST_UI_SOCKET=" + socket.string()};
    }

    // The page sends the viewer one action, as its controls do.
    bool page_action(const std::string& action) {
        return ts::ask_page(socket, "(send({type: 'action', action: " + action + "}), true)") == "true";
    }

    std::filesystem::path socket = folder.path() / "ui.sock";
    std::optional<ts::XInputRecorder> recorder;
    std::size_t windows_opened = 0;
};

TEST_F(SessionWindowView, APageClickAndAWheelStepReachTheHostAsTheUserGaveThem) {
    start_capturing_host();
    ASSERT_FALSE(HasFatalFailure());
    const std::string link = connect_link();
    ASSERT_FALSE(link.empty()) << "no connect link";
    auto client = start_client(link, page_environment());
    const unsigned long window = open_window(client, true);
    ASSERT_NE(window, 0u) << client.output() << client_log() << host_log();

    // This machine has no sound output, and the page is told so.
    EXPECT_TRUE(ts::eventually([&] {
        return ts::ask_page(socket, "state.runtime.audioError") == R"("No audio output device is available. Connect speakers or headphones.")";
    })) << ts::ask_page(socket, "JSON.stringify(state.runtime)").value_or("(no answer)");

    // The page's left button (DOM 0) at a quarter across and three quarters down: X's button 1 there.
    ASSERT_TRUE(page_action("{name: 'pointer', kind: 'down', x: 320, y: 540, button: 0}"));
    ASSERT_TRUE(page_action("{name: 'pointer', kind: 'up', x: 320, y: 540, button: 0}"));
    auto clicked = next_matching(*recorder, Kind::Button, [](const auto&) { return true; });
    ASSERT_TRUE(clicked) << client_log() << host_log();
    EXPECT_EQ(clicked->button, 1u);
    EXPECT_TRUE(at(0.25, 0.75)(*clicked)) << clicked->x << "," << clicked->y;

    // One wheel notch down in DOM units, then the right button (DOM 2): one step of X's button 5, then 3.
    ASSERT_TRUE(page_action("{name: 'wheel', x: 320, y: 540, dx: 0, dy: 40}"));
    ASSERT_TRUE(page_action("{name: 'pointer', kind: 'down', x: 320, y: 540, button: 2}"));
    ASSERT_TRUE(page_action("{name: 'pointer', kind: 'up', x: 320, y: 540, button: 2}"));
    std::vector<unsigned> buttons;
    while (buttons.empty() || (buttons.back() != 3 && buttons.size() < 100)) {
        auto seen = recorder->next(Kind::Button);
        if (!seen) break;
        buttons.push_back(seen->button);
    }
    EXPECT_EQ(buttons, (std::vector<unsigned>{5, 3})) << client_log();

    client.kill();
    EXPECT_TRUE(ts::eventually([&] { return ts::set_host_stop_event(events.path()); }));
}

TEST_F(SessionWindowView, ZoomedTwiceTheWindowShowsTheTopLeftQuarterAndThePointerMapsThroughIt) {
    start_capturing_host();
    ASSERT_FALSE(HasFatalFailure());
    const std::string link = connect_link();
    ASSERT_FALSE(link.empty()) << "no connect link";
    auto client = start_client(link, page_environment());
    const unsigned long window = open_window(client, true);
    ASSERT_NE(window, 0u) << client.output() << client_log() << host_log();

    // About the top left corner: that quarter of the picture fills the window.
    ASSERT_TRUE(page_action("{name: 'zoom', factor: 2, x: 0, y: 0}"));
    const auto red = [](const std::array<int, 3>& p) { return p[0] > 0xE0 - 12 && p[1] < 0x20 + 12 && p[2] < 0x20 + 12; };
    std::optional<ts::WindowImage> image;
    // Below the toolbar and clear of the notices.
    const std::vector<std::pair<int, int>> points{{320, 300}, {960, 300}, {320, 450}, {960, 450}};
    const bool magnified = ts::eventually(
        [&] {
            image = ts::read_window_image(xvfb->display(), window);
            if (!image) return false;
            for (const auto& [x, y] : points)
                if (!red(image->at(x, y))) return false;
            return true;
        });
    const auto png = std::filesystem::current_path() / "session_window_zoomed.png";
    if (image) EXPECT_TRUE(ts::save_png(*image, png));
    EXPECT_TRUE(magnified) << "image: " << png << "\n" << client_log();

    // The window's middle is the picture's point a quarter across and a quarter down, and so on.
    auto driver = ts::XTestDriver::open(xvfb->display());
    ASSERT_TRUE(driver);
    driver->focus(window);
    const auto [left, top] = driver->origin(window);
    driver->move_to(left + kWidth / 2, top + kHeight / 2);
    EXPECT_TRUE(next_matching(*recorder, Kind::Motion, at(0.25, 0.25))) << client_log() << host_log();
    driver->move_to(left + kWidth * 3 / 4, top + kHeight * 3 / 4);
    EXPECT_TRUE(next_matching(*recorder, Kind::Motion, at(0.375, 0.375))) << client_log() << host_log();

    client.kill();
    EXPECT_TRUE(ts::eventually([&] { return ts::set_host_stop_event(events.path()); }));
}

// The page's update action opens the host app's update window through the desktop's opener (here a
// script that notes what it was asked to open), and the notice about the host's display names its size.
TEST_F(SessionWindowView, ThePagesUpdateActionOpensTheUpdateWindowAndTheDisplayNoticeGivesTheSize) {
    start_capturing_host();
    ASSERT_FALSE(HasFatalFailure());
    const auto opened = folder.path() / "opened.txt";
    const auto opener = folder.path() / "opener.sh";
    {
        std::ofstream script(opener);
        script << "#!/bin/sh\necho \"$1\" >> '" << opened.string() << "'\n";
    }
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const std::string link = connect_link();
    ASSERT_FALSE(link.empty()) << "no connect link";
    auto environment = page_environment();
    environment.push_back("QUILLMARSH_BROWSER_PROGRAM=" + opener.string());
    auto client = start_client(link, environment);
    const unsigned long window = open_window(client, true);
    ASSERT_NE(window, 0u) << client.output() << client_log() << host_log();
    EXPECT_NE(client_log().find("Remote display: screen 1280 \u00d7 720"), std::string::npos) << client_log();

    ASSERT_TRUE(page_action("{name: 'update'}"));
    const auto read_opened = [&] {
        std::ifstream in(opened);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    EXPECT_TRUE(ts::eventually([&] { return read_opened() == "quillmarsh-host://update\n"; })) << read_opened() << client_log();

    client.kill();
    EXPECT_TRUE(ts::eventually([&] { return ts::set_host_stop_event(events.path()); }));
}

// The host shows its cursor on this desktop: the window sends absolute positions, so a move from a
// quarter to three quarters of the window takes the host's pointer from a quarter to three quarters,
// with the page and without it, after a click into the window and a pause as a user makes them.
TEST_F(SessionWindowView, OnADesktopThatShowsItsCursorThePointerGoesWhereItIsPointed) {
    start_capturing_host();
    ASSERT_FALSE(HasFatalFailure());
    for (const bool page : {false, true}) {
        SCOPED_TRACE(page ? "with the page" : "without the page");
        const std::string link = connect_link();
        ASSERT_FALSE(link.empty()) << "no connect link";
        auto client = start_client(link, page ? page_environment() : std::vector<std::string>{});
        const unsigned long window = open_window(client, page);
        ASSERT_NE(window, 0u) << client.output() << client_log() << host_log();

        auto driver = ts::XTestDriver::open(xvfb->display());
        ASSERT_TRUE(driver);
        driver->focus(window);
        const auto [left, top] = driver->origin(window);
        driver->move_to(left + kWidth / 4, top + kHeight / 2);
        driver->button(1, true);
        driver->button(1, false);
        EXPECT_TRUE(next_matching(*recorder, Kind::Button, at(0.25, 0.5))) << client_log() << host_log();
        driver->move_to(left + kWidth / 4, top + kHeight / 4);
        EXPECT_TRUE(next_matching(*recorder, Kind::Motion, at(0.25, 0.25))) << client_log() << host_log();
        // A user's pause over the picture, longer than the dwell after which a hidden host cursor turns
        // the pointer relative.
        std::this_thread::sleep_for(1s);
        driver->move_by(1, 1);
        driver->move_to(left + kWidth * 3 / 4, top + kHeight * 3 / 4);
        EXPECT_TRUE(next_matching(*recorder, Kind::Motion, at(0.75, 0.75))) << client_log() << host_log();
        EXPECT_EQ(client_log().find("pointer mode changed relative=true"), std::string::npos) << client_log();
        // Closed as a user closes it, so the host is free for the next viewer.
        // The host is free once the viewer said goodbye or it gave the session up.
        const auto sessions_over = [&] {
            const std::string log = host_log();
            return count(log, "agent: viewer left") + count(log, "agent: session ended");
        };
        const std::size_t ended = sessions_over();
        const std::size_t exits = count(client_log(), "quillmarsh_client: exit");
        ASSERT_TRUE(ts::request_window_close(xvfb->display(), window));
        ASSERT_TRUE(client.wait_until([&] { return count(client_log(), "quillmarsh_client: exit") > exits; })) << client_log();
        EXPECT_EQ(client.wait(), 0) << client.output();
        ASSERT_TRUE(ts::eventually([&] { return sessions_over() > ended; })) << host_log();
    }
    EXPECT_TRUE(ts::eventually([&] { return ts::set_host_stop_event(events.path()); }));
}

}  // namespace
}  // namespace quillmarsh
