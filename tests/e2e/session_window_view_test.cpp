// The session window's view and pointer end to end: quillmarsh-host capturing a private Xvfb of its own,
// on which an ordinary X client (the input recorder) takes what the host injects, and quillmarsh-client's
// session window on another Xvfb. The page's pointer and wheel reach the host as the user gave them, a
// 2x zoom shows the magnified quarter and the pointer maps through it, the page's update action opens
// the update window, and on a desktop whose cursor is shown the window's pointer goes where it is pointed;
// the pointer over the bar stays the page's, and a button held when the window loses the pointer comes up.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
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
#include "quillmarsh/test_support/x_test_client.hpp"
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

class SessionWindowView : public ts::OpenedWindowTest {
protected:
    // The host on its own display, painted in quadrants under the recorder's window.
    void start_capturing_host() {
        ASSERT_TRUE(start_host_display());
        ASSERT_TRUE(ts::paint_quadrants(host_display->display(), kQuadrants));
        recorder = ts::XInputRecorder::open(host_display->display());
        ASSERT_TRUE(recorder);
        ASSERT_TRUE(start_host());
    }

    // The capturing host and the client's window on it, and the driver of the client's display.
    void open_session(bool page = true, std::vector<std::string> extra_environment = {}) {
        start_capturing_host();
        if (HasFatalFailure()) return;
        open_window(page, std::move(extra_environment));
        if (HasFatalFailure()) return;
        driver = ts::XTestDriver::open(xvfb->display());
        ASSERT_TRUE(driver);
    }

    bool page_says(const std::string& script) { return ask_page(script) == "true"; }

    // The bar, brought by the pointer's dwell at the window's top edge as a user brings it; once the
    // window draws it, the bar takes the clicks.
    bool reveal_bar() {
        const auto [left, top] = driver->origin(window);
        // A move into the edge, wherever the pointer was, again a second later while the bar does not come
        // (it may have been on its way out).
        auto moved = std::chrono::steady_clock::now() - std::chrono::seconds(2);
        return ts::eventually([&] {
            const auto bar_left = ask_page("!document.getElementById('toolbar').hidden && "
                                           "Math.round(document.getElementById('toolbar').getBoundingClientRect().left)");
            if (!bar_left || *bar_left == "false") {
                if (std::chrono::steady_clock::now() - moved > std::chrono::seconds(1)) {
                    driver->move_to(left + 40, top + 60);
                    driver->move_to(left + 40, top + 2);
                    moved = std::chrono::steady_clock::now();
                }
                return false;
            }
            const int bar_x = std::atoi(bar_left->c_str()) + 2;
            const auto image = ts::read_window_image(xvfb->display(), window);
            if (image && image->at(bar_x, 2) == std::array<int, 3>{32, 64, 160}) return true;
            // Shown on the page but not in the window yet: the pointer rests on the bar, which keeps it out
            // while a loaded machine paints it.
            driver->move_to(left + bar_x, top + 2);
            moved = std::chrono::steady_clock::now();
            return false;
        });
    }
    // A click where the page shows the element, once it shows.
    bool click(const std::string& id) {
        std::optional<std::pair<int, int>> centre;
        if (!ts::eventually([&] { return (centre = ts::element_centre(page_socket, id)).has_value(); })) return false;
        return ts::click_in_window(xvfb->display(), window, centre->first, centre->second);
    }
    // Nothing of the page over the picture: the bar, its menus, hints and notices gone.
    bool page_clear() {
        return page_says("[...document.querySelectorAll('.panel, .menu')].every(e => e.hidden || getComputedStyle(e).display"
                         " === 'none')");
    }

    std::optional<ts::XInputRecorder> recorder;
    std::optional<ts::XTestDriver> driver;
};

TEST_F(SessionWindowView, APageClickAndAWheelStepReachTheHostAsTheUserGaveThem) {
    open_session();
    ASSERT_FALSE(HasFatalFailure());

    // This machine has no sound output, and the page is told so.
    EXPECT_TRUE(ts::eventually([&] {
        return ask_page("state.runtime.audioError") ==
               R"("No audio output device is available. Connect speakers or headphones.")";
    })) << ask_page("JSON.stringify(state.runtime)").value_or("(no answer)");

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
}

TEST_F(SessionWindowView, ZoomedTwiceTheWindowShowsTheTopLeftQuarterAndThePointerMapsThroughIt) {
    open_session();
    ASSERT_FALSE(HasFatalFailure());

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
    driver->focus(window);
    const auto [left, top] = driver->origin(window);
    driver->move_to(left + kWidth / 2, top + kHeight / 2);
    EXPECT_TRUE(next_matching(*recorder, Kind::Motion, at(0.25, 0.25))) << client_log() << host_log();
    driver->move_to(left + kWidth * 3 / 4, top + kHeight * 3 / 4);
    EXPECT_TRUE(next_matching(*recorder, Kind::Motion, at(0.375, 0.375))) << client_log() << host_log();
}

// The page's update action opens the host app's update window through the desktop's opener (here a
// script that notes what it was asked to open), and the notice about the host's display names its size.
TEST_F(SessionWindowView, ThePagesUpdateActionOpensTheUpdateWindowAndTheDisplayNoticeGivesTheSize) {
    const auto opened = folder.path() / "opened.txt";
    const auto opener = folder.path() / "opener.sh";
    {
        std::ofstream script(opener);
        script << "#!/bin/sh\necho \"$1\" >> '" << opened.string() << "'\n";
    }
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    open_session(true, {"QUILLMARSH_BROWSER_PROGRAM=" + opener.string()});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(client_log().find("Remote display: screen 1280 \u00d7 720"), std::string::npos) << client_log();

    ASSERT_TRUE(page_action("{name: 'update'}"));
    const auto read_opened = [&] {
        std::ifstream in(opened);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    EXPECT_TRUE(ts::eventually([&] { return read_opened() == "quillmarsh-host://update\n"; })) << read_opened() << client_log();
}

// The host shows its cursor on this desktop: the window sends absolute positions, so a move from a
// quarter to three quarters of the window takes the host's pointer from a quarter to three quarters,
// with the page and without it, after a click into the window and a pause as a user makes them.
TEST_F(SessionWindowView, OnADesktopThatShowsItsCursorThePointerGoesWhereItIsPointed) {
    start_capturing_host();
    ASSERT_FALSE(HasFatalFailure());
    driver = ts::XTestDriver::open(xvfb->display());
    ASSERT_TRUE(driver);
    for (const bool page : {false, true}) {
        SCOPED_TRACE(page ? "with the page" : "without the page");
        open_window(page);
        ASSERT_FALSE(HasFatalFailure());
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
            return ts::occurrences(log, "agent: viewer left") + ts::occurrences(log, "agent: session ended");
        };
        const std::size_t ended = sessions_over();
        const std::size_t exits = ts::occurrences(client_log(), "quillmarsh_client: exit");
        ASSERT_TRUE(ts::request_window_close(xvfb->display(), window));
        ASSERT_TRUE(client->wait_until([&] { return ts::occurrences(client_log(), "quillmarsh_client: exit") > exits; }))
            << client_log();
        EXPECT_EQ(client->wait(), 0) << client->output();
        ASSERT_TRUE(ts::eventually([&] { return sessions_over() > ended; })) << host_log();
    }
}

// The painted quadrant at a window pixel, when the pixel is clear of the picture's inner edges (where
// the codec blurs the colours together); the window shows the host's display one to one.
std::optional<std::array<int, 3>> host_pixel(int x, int y) {
    constexpr int kBlur = 6;
    if (std::abs(x - kWidth / 2) < kBlur || std::abs(y - kHeight / 2) < kBlur) return std::nullopt;
    const unsigned long rgb = kQuadrants[(x >= kWidth / 2 ? 1 : 0) + (y >= kHeight / 2 ? 2 : 0)];
    return std::array<int, 3>{static_cast<int>(rgb >> 16), static_cast<int>(rgb >> 8 & 0xFF), static_cast<int>(rgb & 0xFF)};
}

// Where the window's picture, from row `from_y` down, differs from the host's display, sampled every 4
// pixels: up to a few points (the host's cursor) are let through.
std::string picture_fault(const ts::WindowImage& image, int from_y = 0) {
    if (image.width != kWidth || image.height != kHeight) return fmt::format("window is {}x{}", image.width, image.height);
    int wrong = 0;
    std::string first;
    for (int y = from_y; y < kHeight; y += 4) {
        for (int x = 0; x < kWidth; x += 4) {
            const auto painted = host_pixel(x, y);
            if (!painted) continue;
            const auto seen = image.at(x, y);
            bool same = true;
            for (int c = 0; c < 3; ++c) same = same && std::abs(seen[c] - (*painted)[c]) <= 24;
            if (same) continue;
            if (++wrong == 1) first = fmt::format("{},{} shows {},{},{}", x, y, seen[0], seen[1], seen[2]);
        }
    }
    return wrong <= 40 ? std::string() : fmt::format("{} points differ, the first at {}", wrong, first);
}

// Connected, the bar hides itself and the window shows the host's whole display, edge to edge; the
// pointer's dwell at the top edge brings the bar back over the top of the picture only. Both views are
// saved as pictures.
TEST_F(SessionWindowView, TheHiddenBarLeavesTheWholePictureAndTheTopEdgeBringsItBack) {
    open_session();
    ASSERT_FALSE(HasFatalFailure());
    const auto [left, top] = driver->origin(window);
    // The pointer rests on the picture, away from the top edge.
    driver->move_to(left + kWidth / 4, top + kHeight / 4);

    ASSERT_TRUE(ts::eventually([&] { return page_clear(); })) << ask_page("document.body.innerHTML").value_or("(no answer)");
    const auto whole = client->wait_for_picture(window, [](const ts::WindowImage& image) { return picture_fault(image); });
    const auto hidden_png = std::filesystem::current_path() / "session_window_bar_hidden.png";
    if (whole.image) EXPECT_TRUE(ts::save_png(*whole.image, hidden_png));
    EXPECT_TRUE(whole.fault.empty()) << whole.fault << "; image: " << hidden_png << "\n" << client_log();

    ASSERT_TRUE(reveal_bar()) << client_log();
    ASSERT_TRUE(click("menu-display"));
    ASSERT_TRUE(ts::eventually([&] { return page_says("!document.getElementById('menu-display-items').hidden"); }));
    // The bar's left end, clear of its text, and the lowest edge of what the page shows.
    const auto bar_left = ask_page("Math.round(document.getElementById('toolbar').getBoundingClientRect().left)");
    const auto page_bottom = ask_page("Math.ceil(Math.max(...[...document.querySelectorAll('.panel, .menu')]"
                                      ".filter(e => !e.hidden).map(e => e.getBoundingClientRect().bottom)))");
    ASSERT_TRUE(bar_left && page_bottom);
    const int bar_x = std::atoi(bar_left->c_str()) + 2, bottom = std::atoi(page_bottom->c_str());
    ASSERT_GT(bottom, 0);
    ASSERT_LT(bottom, kHeight / 3) << "the bar and its menu reach down to " << bottom;
    const auto panel = std::array<int, 3>{32, 64, 160};
    const auto shown = client->wait_for_picture(window, [&](const ts::WindowImage& image) -> std::string {
        std::string fault = picture_fault(image, bottom + 4);
        if (fault.empty() && image.at(bar_x, 2) != panel) fault = "no bar at its left end";
        return fault;
    });
    const auto shown_png = std::filesystem::current_path() / "session_window_bar_shown.png";
    if (shown.image) EXPECT_TRUE(ts::save_png(*shown.image, shown_png));
    EXPECT_TRUE(shown.fault.empty()) << shown.fault << "; image: " << shown_png;
}

// Pan view goes off again from its own toggle, from the hint's button and from Escape; with it off,
// the pointer reaches the host again.
TEST_F(SessionWindowView, PanViewTurnsOffFromItsToggleItsHintAndEscape) {
    open_session();
    ASSERT_FALSE(HasFatalFailure());
    const auto pan_view = [&] { return page_says("state.view.panView === true"); };
    const auto no_pan_view = [&] { return page_says("state.view.panView === false && document.getElementById('hint-pan').hidden"); };

    // The bar's toggle, twice.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        ASSERT_TRUE(reveal_bar()) << client_log();
        ASSERT_TRUE(click("menu-display"));
        ASSERT_TRUE(click("btn-pan-view"));
        EXPECT_TRUE(ts::eventually([&] { return on ? pan_view() : no_pan_view(); })) << client_log();
        EXPECT_TRUE(ts::eventually([&] {
            return page_says(std::string("document.getElementById('btn-pan-view').getAttribute('aria-pressed') === '") +
                             (on ? "true" : "false") + "'");
        }));
    }
    // The hint's button.
    ASSERT_TRUE(page_action("{name: 'panView', on: true}"));
    ASSERT_TRUE(ts::eventually(pan_view));
    ASSERT_TRUE(click("btn-leave-pan"));
    EXPECT_TRUE(ts::eventually(no_pan_view)) << client_log();
    // Escape, the key the hint names.
    ASSERT_TRUE(page_action("{name: 'panView', on: true}"));
    ASSERT_TRUE(ts::eventually(pan_view));
    ASSERT_TRUE(driver->tap("Escape"));
    EXPECT_TRUE(ts::eventually(no_pan_view)) << client_log();

    // Off, the pointer goes to the host again.
    const auto [left, top] = driver->origin(window);
    driver->move_to(left + kWidth * 3 / 4, top + kHeight / 4);
    EXPECT_TRUE(next_matching(*recorder, Kind::Motion, at(0.75, 0.25))) << client_log() << host_log();
}


// The page's pointer stays the page's: after a click in the bar's menu, the host's pointer goes from
// where it was on the picture straight to the next point on the picture, never to the bar or the click.
TEST_F(SessionWindowView, AfterAClickInTheBarsMenuTheHostsPointerGoesStraightToTheNextPoint) {
    open_session();
    ASSERT_FALSE(HasFatalFailure());
    driver->focus(window);
    const auto [left, top] = driver->origin(window);
    driver->move_to(left + kWidth / 4, top + kHeight / 2);
    ASSERT_TRUE(next_matching(*recorder, Kind::Motion, at(0.25, 0.5))) << client_log() << host_log();

    const auto click_at = [&](int x, int y) { return ts::click_in_window(xvfb->display(), window, x, y); };
    const auto item = ts::menu_item_centre(page_socket, "menu-input", "btn-release-keys", click_at);
    ASSERT_TRUE(item) << client_log();
    ASSERT_TRUE(click_at(item->first, item->second));
    ASSERT_TRUE(ts::eventually([&] { return page_says("document.getElementById('menu-input-items').hidden"); }));
    // To the picture's point, and on by a pixel and back while the host's pointer stays (a move the
    // window does not hear is a lost move, not a wrong one); repeats of the move to where it was are no moves.
    const auto was = at(0.25, 0.5);
    std::optional<ts::XRecordedEvent> first;
    for (int i = 0; i < 20 && !first; ++i) {
        driver->move_to(left + kWidth * 3 / 4 + i % 2, top + kHeight * 3 / 4);
        while (auto seen = recorder->next(Kind::Motion, 1s)) {
            if (was(*seen)) continue;
            first = seen;
            break;
        }
    }
    ASSERT_TRUE(first) << client_log() << host_log();
    const bool at_the_point = first->x >= 959 && first->x <= 960 && first->y == 539;
    EXPECT_TRUE(at_the_point) << "the host's pointer went to " << first->x << "," << first->y << " (the menu's item is at "
                              << item->first << "," << item->second << ")";
}

// A button held in the window comes up on the host when the window loses the pointer: when another
// window takes the focus, and when the window is unmapped, its grab going with it.
TEST_F(SessionWindowView, AButtonHeldWhenTheWindowLosesThePointerComesUpOnTheHost) {
    open_session(false);
    ASSERT_FALSE(HasFatalFailure());
    const auto [left, top] = driver->origin(window);
    std::optional<ts::XTestClient> other;
    const std::string unmap = fmt::format("DISPLAY={} xdotool windowunmap {}", xvfb->display(), window);
    struct Loss {
        const char* name;
        std::function<void()> take;
    };
    const Loss losses[] = {
        {"another window takes the focus", [&] { ASSERT_TRUE(other = ts::XTestClient::open(xvfb->display())); }},
        {"the window is unmapped", [&] { ASSERT_EQ(std::system(unmap.c_str()), 0); }},
    };
    for (const Loss& loss : losses) {
        SCOPED_TRACE(loss.name);
        driver->focus(window);
        driver->move_to(left + kWidth / 4, top + kHeight / 2);
        driver->button(1, true);
        const auto pressed = next_matching(*recorder, Kind::Button, [](const auto&) { return true; });
        ASSERT_TRUE(pressed) << client_log() << host_log();
        ASSERT_EQ(pressed->button, 1u);
        loss.take();
        ASSERT_FALSE(HasFatalFailure());
        const auto released = recorder->next(Kind::Release);
        driver->button(1, false);
        ASSERT_TRUE(released) << client_log() << host_log();
        EXPECT_EQ(released->button, 1u);
        other.reset();
    }
}

}  // namespace
}  // namespace quillmarsh
