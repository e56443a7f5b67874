// quillmarsh-client started without a link, as its user meets it: the home window on a display of its
// own, signed in through the browser (the test's browser, which opens the backend's sign-in page and
// hands the signed-in link back as the system would; the test writes no token), the account's running
// computer listed and clicked, its session window with the host's picture, the home window again when
// that closes, and sign-out. A second start shows the first window; bad links and sign-in answers are
// refused with a clear text and leave nothing stored. A sign-in left in the browser is cancelled and the
// list refreshed from either view; with the service out of reach a saved sign-in says so and can still
// sign out. Clicks are XTest's, as a user's would be.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "grant/connect_link.hpp"
#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/test_support/page_socket.hpp"
#include "quillmarsh/platform/home_window.hpp"
#include "quillmarsh/test_support/signed_in_viewer.hpp"
#include "quillmarsh/test_support/window_image_png.hpp"
#include "quillmarsh/test_support/x_quadrants.hpp"
#include "quillmarsh/test_support/x_test_driver.hpp"
#include "quillmarsh/test_support/x_window_image.hpp"
#include "session_window_fixture.hpp"
#include "signal/sign_in.hpp"
#include "signal/token_store.hpp"
#include "window_pictures.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;
namespace ts = test_support;
namespace pw = platform::window;

constexpr ts::Quadrants kQuadrants{0xE02020, 0x20C020, 0x2040E0, 0xE0E020};

std::pair<int, int> middle(const pw::HomeViewPlace& place) { return {place.x + place.width / 2, place.y + place.height / 2}; }

// Empty when something is drawn at `place` (a button's frame and label), unlike the window's corner.
std::string fault_unless_drawn(const ts::WindowImage& image, const pw::HomeViewPlace& place) {
    if (image.width < place.x + place.width || image.height < place.y + place.height) return "the window is too small";
    const auto background = image.at(0, 0);
    for (int y = place.y; y < place.y + place.height; ++y) {
        for (int x = place.x; x < place.x + place.width; ++x) {
            if (image.at(x, y) != background) return "";
        }
    }
    return fmt::format("nothing drawn at {},{}", place.x, place.y);
}

class HomeWindowAcceptance : public ts::SessionWindowTest {
protected:
    bool viewer_signed_in_at_start() const override { return false; }

    void SetUp() override {
        SessionWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(start_host_display());
        ASSERT_TRUE(ts::paint_quadrants(host_display->display(), kQuadrants));
    }

    std::string browser_report_path() const { return (folder.path() / "browser-report.txt").string(); }
    std::string browser_report() const { return read_file(browser_report_path()).value_or(""); }

    // The viewer with the test's browser as its system browser, unless `browser` names another.
    ts::SessionWindowClient start_viewer(std::vector<std::string> arguments = {}, std::vector<std::string> environment = {},
                                         const std::string& browser = QUILLMARSH_TEST_BROWSER_PROGRAM) {
        environment.push_back("QUILLMARSH_BROWSER_PROGRAM=" + browser);
        environment.push_back(fmt::format("QUILLMARSH_CLIENT_PROGRAM={}", QUILLMARSH_CLIENT_PROGRAM));
        environment.push_back("QUILLMARSH_TEST_BROWSER_REPORT=" + browser_report_path());
        return ts::SessionWindowClient(xvfb->display(), arguments, std::move(environment));
    }

    std::vector<ts::TopLevelWindow> windows_named(const std::string& title) const {
        std::vector<ts::TopLevelWindow> found;
        for (const auto& w : ts::viewable_top_level_windows(xvfb->display())) {
            if (w.title == title && !w.override_redirect) found.push_back(w);
        }
        return found;
    }

    bool click(unsigned long window, const pw::HomeViewPlace& place) {
        const auto [x, y] = middle(place);
        return ts::click_in_window(xvfb->display(), window, x, y);
    }

    bool logged(const std::string& text) const { return client_log().find(text) != std::string::npos; }
    std::size_t times_logged(const std::string& text) const {
        const std::string log = client_log();
        std::size_t count = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
        return count;
    }
    static bool sign_in_pending() { return viewer::signal::load_sign_in_file().has_value(); }

    // The home window's picture once something is drawn at `place`, saved as `name` for a reader to look at.
    void save_picture(ts::SessionWindowClient& viewer, unsigned long home, const pw::HomeViewPlace& place, const std::string& name) {
        const auto seen = viewer.wait_for_picture(home, [&](const ts::WindowImage& image) { return fault_unless_drawn(image, place); });
        if (seen.image) EXPECT_TRUE(ts::save_png(*seen.image, std::filesystem::current_path() / name));
        EXPECT_TRUE(seen.fault.empty()) << seen.fault;
    }

    // Clicks `place` until `happened` holds: a click that lands while the view is being rebuilt is lost.
    bool click_until(unsigned long window, const pw::HomeViewPlace& place, const std::function<bool()>& happened) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (!click(window, place)) return false;
            if (ts::eventually(happened, 3s)) return true;
        }
        return false;
    }

    // The session window a click opened beside the home window, once its first picture is on screen.
    std::optional<ts::TopLevelWindow> opened_session_window(ts::SessionWindowClient& viewer, unsigned long home) const {
        std::optional<ts::TopLevelWindow> session;
        const bool shown = viewer.wait_until([&] {
            for (const auto& w : windows_named("Quillmarsh")) {
                if (w.id != home) session = w;
            }
            return session && logged("first frame on screen");
        });
        return shown ? session : std::nullopt;
    }

    // What is wrong with the host's picture in `window`; empty when it shows.
    static std::string host_picture_fault(ts::SessionWindowClient& viewer, unsigned long window) {
        return viewer
            .wait_for_picture(window,
                              [](const ts::WindowImage& image) -> std::string {
                                  const auto rect = ts::video_rect(image);
                                  return rect ? ts::quadrant_fault(image, *rect, kQuadrants) : "no video rectangle";
                              })
            .fault;
    }

    // The home page's view, asked through the page's socket.
    struct PageView {
        std::filesystem::path socket;
        std::string page(const std::string& script) const { return ts::ask_page(socket, script).value_or("(no answer)"); }
        // The page answers a string as JSON; these texts hold no escapes.
        std::string text(const std::string& id) const {
            const std::string quoted = page("document.getElementById('" + id + "')?.textContent ?? ''");
            return quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"' ? quoted.substr(1, quoted.size() - 2) : quoted;
        }
        bool enabled(const std::string& id) const { return page("document.getElementById('" + id + "')?.disabled === false") == "true"; }
    };

    // The viewer with its home page from the backend.
    ts::SessionWindowClient start_with_page(PageView& view, std::vector<std::string> environment = {},
                                            const std::string& browser = QUILLMARSH_TEST_BROWSER_PROGRAM) {
        view.socket = folder.path() / "home-page.sock";
        environment.push_back("QUILLMARSH_TEST_HOME_PAGE=" + backend->origin() + "/native-ui/home");
        environment.push_back("QUILLMARSH_TEST_UI_SOCKET=" + view.socket.string());
        return start_viewer({}, std::move(environment), browser);
    }

    // The home window once it runs, or once its page said it is ready.
    unsigned long home_window_of(ts::SessionWindowClient& viewer, bool with_page) const {
        const std::string ready = with_page ? "session interface ready (home 0.1.87)" : "home window: no session link";
        return viewer.wait_for_window([&](unsigned long) { return logged(ready); });
    }

    // Clicks the page's element `id` until `happened` holds; a click that lands before the page has
    // drawn its answer to the last one is lost, as in the native view.
    bool click_in_page(const PageView& view, unsigned long home, const std::string& id, const std::function<bool()>& happened) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            const auto centre = ts::element_centre(view.socket, id);
            if (centre && ts::click_in_window(xvfb->display(), home, centre->first, centre->second) && ts::eventually(happened, 3s)) {
                return true;
            }
        }
        return false;
    }

    // Signs in through the home window's button and the test's browser.
    void sign_in_from(ts::SessionWindowClient& viewer, unsigned long home) {
        ASSERT_TRUE(click_until(home, pw::kSignInButton, [&] { return logged("signing in with the browser"); }))
            << viewer.output() << client_log();
        ASSERT_TRUE(viewer.wait_until([&] { return browser_report().find("handed over: exit 0") != std::string::npos; }))
            << browser_report() << client_log();
    }
};

TEST_F(HomeWindowAcceptance, SignInListOpenTheComputerComeBackAndSignOut) {
    auto host = start_host();
    ASSERT_TRUE(host);
    ASSERT_FALSE(viewer::signal::load_sign_in_token());
    auto viewer = start_viewer();

    // The home window opens and offers to sign in.
    const unsigned long home = viewer.wait_for_window([&](unsigned long) { return logged("home window: no session link"); });
    ASSERT_NE(home, 0u) << viewer.output() << client_log();
    ASSERT_EQ(windows_named("Quillmarsh").size(), 1u);

    // Signed in through the browser, the window lists the computer, online.
    sign_in_from(viewer, home);
    ASSERT_TRUE(viewer.wait_until([&] { return logged("computer list: 1 computers, 1 online"); })) << client_log();
    EXPECT_TRUE(viewer::signal::load_sign_in_token()) << "the sign-in stored no token";
    const auto listed = viewer.wait_for_picture(home, [](const ts::WindowImage& image) {
        return fault_unless_drawn(image, pw::kFirstComputer);
    });
    if (listed.image) EXPECT_TRUE(ts::save_png(*listed.image, std::filesystem::current_path() / "home_window_signed_in.png"));
    EXPECT_TRUE(listed.fault.empty()) << listed.fault;

    // A click on it opens its session window, which shows the host's picture; the home window hides.
    ASSERT_TRUE(click_until(home, pw::kFirstComputer, [&] { return logged("opening a session window for"); }))
        << client_log();
    const auto session = opened_session_window(viewer, home);
    ASSERT_TRUE(session) << client_log() << host_log();
    const std::string fault = host_picture_fault(viewer, session->id);
    EXPECT_TRUE(fault.empty()) << fault << "\n" << client_log();
    EXPECT_TRUE(viewer.wait_until([&] { return windows_named("Quillmarsh").size() == 1; })) << "the home window stays";

    // Closing the session window brings the home window back.
    ASSERT_TRUE(ts::request_window_close(xvfb->display(), session->id));
    ASSERT_TRUE(viewer.wait_until([&] {
        const auto shown = windows_named("Quillmarsh");
        return shown.size() == 1 && shown.front().id == home;
    })) << client_log();

    // Sign-out empties the list and forgets the token.
    ASSERT_TRUE(click_until(home, pw::kSignOutButton, [&] { return logged("quillmarsh_client::home: signed out"); }))
        << client_log();
    EXPECT_FALSE(viewer::signal::load_sign_in_token());
    const auto emptied = viewer.wait_for_picture(home, [](const ts::WindowImage& image) -> std::string {
        return fault_unless_drawn(image, pw::kFirstComputer).empty() ? "the computer is still listed" : "";
    });
    EXPECT_TRUE(emptied.fault.empty()) << emptied.fault;

    // Closing the home window ends the viewer with 0, "exit" its last line.
    ASSERT_TRUE(ts::request_window_close(xvfb->display(), home));
    EXPECT_EQ(viewer.wait(), 0) << viewer.output() << client_log();
    const std::string log = client_log();
    EXPECT_TRUE(log.ends_with("quillmarsh_client: exit\n")) << log.substr(log.size() > 400 ? log.size() - 400 : 0);
}

// The home page over the native view: signed in from its button, it lists the computer, and a click on
// it (the page's action through the bridge) opens the session window with the host's picture.
TEST_F(HomeWindowAcceptance, ThePageListsTheComputerAndAClickOnItOpensItsSessionWindow) {
    auto host = start_host();
    ASSERT_TRUE(host);
    const auto socket = folder.path() / "home-page.sock";
    auto viewer = start_viewer({}, {"QUILLMARSH_TEST_HOME_PAGE=" + backend->origin() + "/native-ui/home",
                                    "QUILLMARSH_TEST_UI_SOCKET=" + socket.string()});
    const unsigned long home = viewer.wait_for_window([&](unsigned long) { return logged("session interface ready (home 0.1.87)"); });
    ASSERT_NE(home, 0u) << viewer.output() << client_log();
    const auto page = [&](const std::string& script) { return ts::ask_page(socket, script).value_or("(no answer)"); };
    // Clicks at the page's element until the page got a click on it, then waits for `happened`. The
    // page records every click it gets, so a slow answer to a click is never taken for a lost click
    // and clicked again (a second sign-in, a second session window).
    ASSERT_EQ(page("(() => { window.clicked = []; document.addEventListener('click', e => clicked.push(e.target.id), true);"
                   " return true; })()"),
              "true");
    const auto click_in_page = [&](const std::string& id, const std::function<bool()>& happened) {
        const auto reached = [&] { return page("clicked.includes('" + id + "')") == "true"; };
        for (int attempt = 0; attempt < 10 && !reached(); ++attempt) {
            const auto centre = ts::element_centre(socket, id);
            if (centre && ts::click_in_window(xvfb->display(), home, centre->first, centre->second)) {
                (void)ts::eventually(reached, 3s);
            }
        }
        return reached() && viewer.wait_until(happened);
    };

    ASSERT_TRUE(click_in_page("btn-sign-in", [&] { return logged("signing in with the browser"); })) << client_log();
    ASSERT_TRUE(viewer.wait_until([&] { return browser_report().find("handed over: exit 0") != std::string::npos; }))
        << browser_report() << client_log();
    ASSERT_TRUE(viewer.wait_until([&] { return page("document.getElementById('computer-0')?.textContent ?? ''").find("(online)") != std::string::npos; }))
        << page("document.body.innerText") << client_log();
    EXPECT_NE(page("document.getElementById('status').textContent").find("Signed in as"), std::string::npos);

    ASSERT_TRUE(click_in_page("computer-0", [&] { return logged("opening a session window for"); }))
        << page("JSON.stringify([clicked, document.getElementById('computer-0').outerHTML])") << client_log();
    EXPECT_NE(page("JSON.stringify(clicked)").find("computer-0"), std::string::npos) << "the click did not reach the page";
    const auto session = opened_session_window(viewer, home);
    ASSERT_TRUE(session) << client_log() << host_log();
    const std::string fault = host_picture_fault(viewer, session->id);
    EXPECT_TRUE(fault.empty()) << fault;

    ASSERT_TRUE(ts::request_window_close(xvfb->display(), session->id));
    ASSERT_TRUE(viewer.wait_until([&] {
        const auto shown = windows_named("Quillmarsh");
        return shown.size() == 1 && shown.front().id == home;
    })) << client_log();
    ASSERT_TRUE(ts::request_window_close(xvfb->display(), home));
    EXPECT_EQ(viewer.wait(), 0) << viewer.output() << client_log();
}

// Where the page cannot serve, the native view does: a page that does not load, one that never says it
// is ready (20 s).
TEST_F(HomeWindowAcceptance, ThePagesFallbackIsTheNativeView) {
    struct Case {
        std::string page;
        std::string logged;
    };
    const Case cases[] = {
        {"https://127.0.0.1:1/native-ui/home", "using the native menu"},
        {backend->origin() + "/native-ui/home/style.css", "the session interface did not load in time: using the native menu"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(browser_report_path());
        const std::size_t before = client_log().size();
        const auto logged_now = [&](const std::string& text) { return client_log().find(text, before) != std::string::npos; };
        auto viewer = start_viewer({}, {"QUILLMARSH_TEST_HOME_PAGE=" + c.page});
        const unsigned long home = viewer.wait_for_window([&](unsigned long) { return logged_now(c.logged); }, 60s);
        ASSERT_NE(home, 0u) << c.page << "\n" << client_log().substr(before);
        ASSERT_TRUE(click_until(home, pw::kSignInButton, [&] { return logged_now("signing in with the browser"); }))
            << c.page << "\n" << client_log().substr(before);
        ASSERT_TRUE(viewer.wait_until([&] { return browser_report().find("handed over: exit 0") != std::string::npos; }))
            << browser_report();
        ASSERT_TRUE(ts::request_window_close(xvfb->display(), home));
        EXPECT_EQ(viewer.wait(), 0) << c.page << "\n" << client_log().substr(before);
        viewer::signal::forget_sign_in_token();
    }
}

TEST_F(HomeWindowAcceptance, ASecondStartShowsTheFirstWindowAndEnds) {
    auto viewer = start_viewer();
    const unsigned long home = viewer.wait_for_window([&](unsigned long) { return logged("home window: no session link"); });
    ASSERT_NE(home, 0u) << viewer.output() << client_log();

    auto second = start_viewer();
    EXPECT_EQ(second.wait(), 0) << second.output() << client_log();
    EXPECT_TRUE(viewer.wait_until([&] { return logged("another start asked for the home window"); })) << client_log();
    EXPECT_EQ(windows_named("Quillmarsh").size(), 1u);

    ASSERT_TRUE(ts::request_window_close(xvfb->display(), home));
    EXPECT_EQ(viewer.wait(), 0) << viewer.output() << client_log();
}

TEST_F(HomeWindowAcceptance, BadLinksAreRefusedWhileTheHomeWindowRuns) {
    auto host = start_host();
    ASSERT_TRUE(host);
    auto viewer = start_viewer();
    const unsigned long home = viewer.wait_for_window([&](unsigned long) { return logged("home window: no session link"); });
    ASSERT_NE(home, 0u) << viewer.output() << client_log();

    // A link whose realtime address has a space in its host, as from a home window.
    auto grant = viewer::grant::parse_connect_link(connect_link());
    ASSERT_TRUE(grant) << grant.error().chain_text();
    grant->realtime_url = "https://exa mple";
    const std::string bad_realtime = viewer::grant::write_connect_link(*grant);

    // Each started as the system starts a link, without a display, so the box's text goes to standard error.
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        std::string input;
        std::string text;
    };
    const Case cases[] = {
        {"a line of 6 MiB", {"--link-stdin"}, std::string(6 << 20, 'q') + "\n", "invalid link"},
        {"a bad realtime URL", {"--home-grant-stdin"}, bad_realtime + "\n", "invalid realtime URL: invalid domain character"},
        {"a sign-in link nobody started", {"--link-stdin"},
         "quillmarsh://signed-in?code=" + std::string(32, 'c') + "&state=" + std::string(32, 's') + "\n",
         "this sign-in was not started in this app"},
        {"a good grant with no display for its window", {"--home-grant-stdin"}, connect_link() + "\n",
         "there is no display to open the session window on"},
    };
    for (const Case& c : cases) {
        const auto run = ts::run_captured(QUILLMARSH_CLIENT_PROGRAM, c.arguments, {}, c.input);
        EXPECT_EQ(run.exit_code, 1) << c.name << "\n" << run.err;
        EXPECT_NE(run.err.find("Quillmarsh could not start: " + c.text), std::string::npos) << c.name << "\n" << run.err;
        EXPECT_NE(client_log().find("could not start: " + c.text), std::string::npos) << c.name;
    }
    EXPECT_FALSE(viewer::signal::load_sign_in_token());
    EXPECT_EQ(windows_named("Quillmarsh").size(), 1u) << "the home window went";
    ASSERT_TRUE(ts::request_window_close(xvfb->display(), home));
    EXPECT_EQ(viewer.wait(), 0) << viewer.output() << client_log();
}

TEST_F(HomeWindowAcceptance, BadSignInAnswersAreShownAndStoreNothingNew) {
    struct Case {
        std::string answer;
        std::string report;  // the browser's lines, one per hand-over
        std::string text;    // in the box and the log
        bool token = false;
    };
    const Case cases[] = {
        {"wrong-state", "handed over: exit 1\n", "this sign-in belongs to another attempt", false},
        {"replay", "handed over: exit 0\nhanded over: exit 1\n", "this sign-in was not started in this app", true},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(browser_report_path());
        auto viewer = start_viewer({}, {"QUILLMARSH_TEST_BROWSER_ANSWER=" + c.answer});
        const unsigned long home = viewer.wait_for_window([&](unsigned long) { return logged("home window: no session link"); });
        ASSERT_NE(home, 0u) << viewer.output() << client_log();
        const std::size_t before = client_log().size();
        ASSERT_TRUE(click_until(home, pw::kSignInButton, [&] {
            return client_log().find("signing in with the browser", before) != std::string::npos;
        })) << client_log();
        // The completing process shows its boxes; the user closes each.
        EXPECT_TRUE(viewer.wait_until([&] {
            for (const auto& w : windows_named("Quillmarsh")) {
                if (w.id != home) ts::request_window_close(xvfb->display(), w.id);
            }
            return browser_report() == c.report;
        })) << c.answer << "\n" << browser_report() << client_log().substr(before);
        EXPECT_NE(client_log().find(c.text, before), std::string::npos) << c.answer << "\n" << client_log().substr(before);
        EXPECT_EQ(viewer::signal::load_sign_in_token().has_value(), c.token) << c.answer;
        EXPECT_EQ(windows_named("Quillmarsh").size(), 1u) << c.answer << ": the home window went";
        ASSERT_TRUE(ts::request_window_close(xvfb->display(), home));
        EXPECT_EQ(viewer.wait(), 0) << viewer.output() << client_log();
        viewer::signal::forget_sign_in_token();
    }
}

// The native view: a sign-in left in the browser (which opens the page and is never finished) is
// cancelled, after which Sign in serves again; Refresh fetches the list of an account signed in meanwhile.
TEST_F(HomeWindowAcceptance, TheNativeViewCancelsASignInAndRefreshesTheList) {
    auto viewer = start_viewer({}, {}, "/bin/true");
    const unsigned long home = home_window_of(viewer, false);
    ASSERT_NE(home, 0u) << viewer.output() << client_log();

    ASSERT_TRUE(click_until(home, pw::kSignInButton, [&] { return logged("signing in with the browser"); })) << client_log();
    EXPECT_TRUE(sign_in_pending());
    save_picture(viewer, home, pw::kCancelButton, "home_window_signing_in.png");
    ASSERT_TRUE(click_until(home, pw::kCancelButton, [&] { return !sign_in_pending(); })) << "Cancel left the sign-in waiting";
    ASSERT_TRUE(click_until(home, pw::kSignInButton, [&] { return times_logged("signing in with the browser") == 2; }))
        << "Sign in does not serve again after Cancel\n" << client_log();
    ASSERT_TRUE(click_until(home, pw::kCancelButton, [&] { return !sign_in_pending(); }));

    // Signed in behind the window's back and a computer paired: only Refresh asks for the list, since
    // the window's own refreshes wait for an account it has seen.
    auto signed_in = ts::sign_in_viewer(*backend, folder.path());
    ASSERT_TRUE(signed_in) << signed_in.error().chain_text();
    auto host = start_host();
    ASSERT_TRUE(host);
    ASSERT_FALSE(logged("computer list: 1 computers"));
    ASSERT_TRUE(click_until(home, pw::kRefreshButton, [&] { return logged("computer list: 1 computers, 1 online"); })) << client_log();
    save_picture(viewer, home, pw::kFirstComputer, "home_window_refreshed.png");

    ASSERT_TRUE(ts::request_window_close(xvfb->display(), home));
    EXPECT_EQ(viewer.wait(), 0) << viewer.output() << client_log();
}

// The same through the home page: Cancel and Refresh are its buttons too, sent as the bridge's actions.
TEST_F(HomeWindowAcceptance, ThePageCancelsASignInAndRefreshesTheList) {
    PageView view;
    auto viewer = start_with_page(view, {}, "/bin/true");
    const unsigned long home = home_window_of(viewer, true);
    ASSERT_NE(home, 0u) << viewer.output() << client_log();
    ASSERT_TRUE(viewer.wait_until([&] { return view.enabled("btn-sign-in"); })) << view.page("document.body.innerText");
    EXPECT_FALSE(view.enabled("btn-cancel"));

    ASSERT_TRUE(click_in_page(view, home, "btn-sign-in", [&] { return logged("signing in with the browser"); })) << client_log();
    ASSERT_TRUE(viewer.wait_until([&] { return view.enabled("btn-cancel"); })) << view.page("document.body.innerText");
    EXPECT_NE(view.text("status").find("Cancel"), std::string::npos) << view.text("status");
    ASSERT_TRUE(click_in_page(view, home, "btn-cancel", [&] { return !sign_in_pending(); })) << "Cancel left the sign-in waiting";
    ASSERT_TRUE(viewer.wait_until([&] { return view.enabled("btn-sign-in") && !view.enabled("btn-cancel"); }));
    EXPECT_EQ(view.text("status"), "Sign in to see your computers.");

    auto signed_in = ts::sign_in_viewer(*backend, folder.path());
    ASSERT_TRUE(signed_in) << signed_in.error().chain_text();
    auto host = start_host();
    ASSERT_TRUE(host);
    ASSERT_EQ(view.text("computer-0"), "");
    ASSERT_TRUE(click_in_page(view, home, "btn-refresh", [&] { return view.text("computer-0").find("(online)") != std::string::npos; }))
        << view.page("document.body.innerText") << client_log();
    EXPECT_TRUE(view.enabled("btn-sign-out"));
    EXPECT_FALSE(view.enabled("btn-sign-in"));

    ASSERT_TRUE(ts::request_window_close(xvfb->display(), home));
    EXPECT_EQ(viewer.wait(), 0) << viewer.output() << client_log();
}

// A saved sign-in while the service cannot be reached: the window says so and offers Refresh and Sign
// out, not Sign in, in the native view and on the page (served from elsewhere than the unreachable API).
TEST_F(HomeWindowAcceptance, WithTheServiceOutOfReachASavedSignInSaysSoAndSignsOut) {
    const std::string unreachable = "QUILLMARSH_TEST_ORIGIN=https://127.0.0.1:1";
    for (const bool with_page : {false, true}) {
        SCOPED_TRACE(with_page ? "page" : "native view");
        auto signed_in = ts::sign_in_viewer(*backend, folder.path());
        ASSERT_TRUE(signed_in) << signed_in.error().chain_text();
        const std::size_t before = times_logged("computer list: Could not reach Quillmarsh");
        PageView view;
        auto viewer = with_page ? start_with_page(view, {unreachable}) : start_viewer({}, {unreachable});
        const unsigned long home = home_window_of(viewer, with_page);
        ASSERT_NE(home, 0u) << viewer.output() << client_log();
        ASSERT_TRUE(viewer.wait_until([&] { return times_logged("computer list: Could not reach Quillmarsh") > before; })) << client_log();
        if (with_page) {
            ASSERT_TRUE(viewer.wait_until([&] { return view.text("status").starts_with("Could not reach Quillmarsh"); }))
                << view.text("status");
            EXPECT_EQ(view.text("status"), "Could not reach Quillmarsh. Check your internet connection. Refresh to try again.");
            EXPECT_TRUE(view.enabled("btn-sign-out"));
            EXPECT_TRUE(view.enabled("btn-refresh"));
            EXPECT_FALSE(view.enabled("btn-sign-in"));
            const std::size_t asked = times_logged("computer list: Could not reach Quillmarsh");
            ASSERT_TRUE(click_in_page(view, home, "btn-refresh", [&] { return times_logged("computer list: Could not reach Quillmarsh") > asked; }));
            ASSERT_TRUE(click_in_page(view, home, "btn-sign-out", [&] { return !viewer::signal::load_sign_in_token(); })) << client_log();
            ASSERT_TRUE(viewer.wait_until([&] { return view.enabled("btn-sign-in"); }));
        } else {
            save_picture(viewer, home, pw::kStatusLine, "home_window_service_out_of_reach.png");
            const std::size_t asked = times_logged("computer list: Could not reach Quillmarsh");
            ASSERT_TRUE(click_until(home, pw::kRefreshButton, [&] { return times_logged("computer list: Could not reach Quillmarsh") > asked; }));
            ASSERT_TRUE(click_until(home, pw::kSignOutButton, [&] { return !viewer::signal::load_sign_in_token(); })) << client_log();
        }
        ASSERT_TRUE(ts::request_window_close(xvfb->display(), home));
        EXPECT_EQ(viewer.wait(), 0) << viewer.output() << client_log();
    }
}

// A session window that cannot start (here the viewer's program is gone when the computer is chosen)
// is reported in the home window, whose computer can be chosen again.
TEST_F(HomeWindowAcceptance, ASessionWindowThatCannotStartIsReportedInTheHomeWindow) {
    auto signed_in = ts::sign_in_viewer(*backend, folder.path());
    ASSERT_TRUE(signed_in) << signed_in.error().chain_text();
    auto host = start_host();
    ASSERT_TRUE(host);
    const auto program = folder.path() / "quillmarsh-client";
    std::filesystem::copy_file(QUILLMARSH_CLIENT_PROGRAM, program);
    PageView view;
    view.socket = folder.path() / "home-page.sock";
    ts::ChildProcess viewer(program, {},
                            {"DISPLAY=" + xvfb->display(), "QUILLMARSH_TEST_HOME_PAGE=" + backend->origin() + "/native-ui/home",
                             "QUILLMARSH_TEST_UI_SOCKET=" + view.socket.string()});
    ASSERT_TRUE(ts::eventually([&] { return logged("session interface ready (home 0.1.87)"); })) << client_log();
    const unsigned long home = ts::find_top_level_window(xvfb->display(), "Quillmarsh");
    ASSERT_NE(home, 0u);
    ASSERT_TRUE(ts::eventually([&] { return view.text("computer-0").find("(online)") != std::string::npos; }))
        << view.page("document.body.innerText");
    std::filesystem::remove(program);

    ASSERT_TRUE(click_in_page(view, home, "computer-0", [&] { return logged("could not open the session window"); })) << client_log();
    EXPECT_TRUE(ts::eventually([&] { return view.text("status") == "Could not open the session window. Please try again."; }))
        << view.text("status");
    EXPECT_TRUE(view.enabled("computer-0")) << "the computer stays chosen";
    ASSERT_TRUE(ts::request_window_close(xvfb->display(), home));
    EXPECT_EQ(viewer.wait(), 0) << client_log();
}

}  // namespace
}  // namespace quillmarsh
