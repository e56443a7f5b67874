#include <gtest/gtest.h>

#include "home/home_fixture.hpp"
#include "home/home_view.hpp"

namespace quillmarsh::viewer::home {
namespace {

using namespace std::chrono_literals;

using testing::computer;
using testing::make_home;
using testing::quiet_calls;
using testing::Recorder;

TEST(HomeView, WritesEveryMemberInOrder) {
    HomeView view{.site = "https://q.app"};
    EXPECT_EQ(write_home_view(view), R"({"site":"https://q.app","loaded":false,"account":null,"computers":[],)"
                                     R"("signingIn":false,"opening":null,"error":null,"refused":null})");
    view.loaded = true;
    view.account = Account{};
    view.computers = {computer("d1", true), signal::Computer{"d\"2", "N", "linux", false, "2026-01-01", true}};
    view.signing_in = true;
    view.opening = "d1";
    view.error = "e";
    view.refused = Refusal{"d1", "m", std::nullopt};
    EXPECT_EQ(write_home_view(view),
              R"({"site":"https://q.app","loaded":true,"account":{"email":null},"computers":[)"
              R"({"id":"d1","name":"Den","platform":"windows","online":true,"lastSeenAt":null,"locked":false},)"
              R"({"id":"d\"2","name":"N","platform":"linux","online":false,"lastSeenAt":"2026-01-01","locked":true}],)"
              R"("signingIn":true,"opening":"d1","error":"e","refused":{"device":"d1","message":"m","reason":null}})");
}

TEST(HomeState, EachViewOperationChangesOnlyItsMembers) {
    runtime::Runtime runtime({.worker_threads = 0});
    const std::string signed_out = "You were signed out. Sign in again to see your computers.";
    const std::string no_window = "Could not open the session window. Please try again.";
    struct Case {
        const char* name;
        std::function<void(HomeState&)> operation;
        std::function<void(HomeView&)> change;
    } cases[] = {
        {"computers_loaded", [](HomeState& h) { h.computers_loaded({std::nullopt, {computer("d2", false)}}, h.account_epoch()); },
         [](HomeView& v) { v.loaded = true; v.account = Account{}; v.computers = {computer("d2", false)}; v.error.reset(); }},
        {"computers_failed", [](HomeState& h) { h.computers_failed(signal::api_error::Network{}, h.account_epoch()); },
         [](HomeView& v) { v.loaded = true; v.error = "Could not reach Quillmarsh. Check your internet connection"; }},
        {"computers_signed_out", [](HomeState& h) { h.computers_signed_out(); },
         [&](HomeView& v) { v.loaded = true; v.account.reset(); v.computers.clear(); v.error = signed_out; }},
        {"computers_without_sign_in", [](HomeState& h) { h.computers_without_sign_in(); },
         [](HomeView& v) { v.loaded = true; v.account.reset(); v.computers.clear(); }},
        {"connect_refused", [](HomeState& h) { h.connect_refused({"d1", "busy", std::nullopt}); },
         [](HomeView& v) { v.opening.reset(); v.refused = Refusal{"d1", "busy", std::nullopt}; }},
        {"connect_failed", [](HomeState& h) { h.connect_failed(signal::api_error::Refused{"Nope", "why"}); },
         [](HomeView& v) { v.opening.reset(); v.error = "Nope"; }},
        {"connect_signed_out", [](HomeState& h) { h.connect_signed_out(); },
         [&](HomeView& v) { v.opening.reset(); v.account.reset(); v.computers.clear(); v.error = signed_out; }},
        {"session_window_failed", [](HomeState& h) { h.session_window_failed(); },
         [&](HomeView& v) { v.opening.reset(); v.error = no_window; }},
        {"session_window_started ok", [](HomeState& h) { h.session_window_started(true); },
         [](HomeView& v) { v.opening.reset(); }},
        {"session_window_started not ok", [](HomeState& h) { h.session_window_started(false); },
         [&](HomeView& v) { v.opening.reset(); v.error = no_window; }},
        {"signed_out", [](HomeState& h) { h.signed_out(); },
         [](HomeView& v) { v.account.reset(); v.computers.clear(); v.error.reset(); v.refused.reset(); }},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        auto home = make_home(runtime, recorder, quiet_calls());
        // A start where every member a row might keep is set: account, list, signing in, opening, error.
        home->computers_loaded({"a@b.c", {computer("d1", true)}}, home->account_epoch());
        home->set_signing_in(true);
        home->connect("d1");
        home->computers_failed(signal::api_error::Refused{"old", std::nullopt}, home->account_epoch());
        HomeView expected = home->view();
        (void)recorder.take_views();
        c.change(expected);
        c.operation(*home);
        auto views = recorder.take_views();
        ASSERT_EQ(views.size(), 1u) << c.name;
        EXPECT_EQ(views[0], expected) << c.name << ": " << write_home_view(views[0]);
    }
    Recorder recorder;
    auto home = make_home(runtime, recorder, quiet_calls());
    home->connect_refused({"d1", "busy", "r"});
    home->signed_out();
    EXPECT_EQ(home->view().refused, std::nullopt);
}

// A list that loads answers the error an earlier list left, not the failure of what the user asked for.
TEST(HomeState, AListThatLoadsClearsOnlyTheErrorOfAnEarlierList) {
    runtime::Runtime runtime({.worker_threads = 0});
    struct Case {
        const char* name;
        std::function<void(HomeState&)> error;
        bool cleared;
    } cases[] = {
        {"list failed", [](HomeState& h) { h.computers_failed(signal::api_error::Network{}, h.account_epoch()); }, true},
        {"list signed out", [](HomeState& h) { h.computers_signed_out(); }, true},
        {"connect signed out", [](HomeState& h) { h.connect_signed_out(); }, true},
        {"connect failed", [](HomeState& h) { h.connect_failed(signal::api_error::Network{}); }, false},
        {"window failed", [](HomeState& h) { h.session_window_failed(); }, false},
        {"window did not start", [](HomeState& h) { h.session_window_started(false); }, false},
        {"list failed, then the window", [](HomeState& h) {
             h.computers_failed(signal::api_error::Network{}, h.account_epoch());
             h.session_window_failed();
         }, false},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        auto home = make_home(runtime, recorder, quiet_calls());
        c.error(*home);
        const std::optional<std::string> shown = home->view().error;
        ASSERT_TRUE(shown) << c.name;
        home->computers_loaded({"a@b.c", {computer("d1", true)}}, home->account_epoch());
        EXPECT_EQ(home->view().error, c.cleared ? std::nullopt : shown) << c.name;
    }
}

TEST(HomeState, ASecondConnectWhileOpeningIsDroppedWithoutAView) {
    runtime::Runtime runtime({.worker_threads = 0});
    Recorder recorder;
    auto home = make_home(runtime, recorder, quiet_calls());
    home->connect_refused(Refusal{"d0", "no", std::nullopt});
    home->computers_failed(signal::api_error::Network{}, home->account_epoch());
    (void)recorder.take_views();
    home->connect("d1");
    home->connect("d2");
    auto views = recorder.take_views();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].opening, "d1");
    EXPECT_EQ(views[0].refused, std::nullopt);
    EXPECT_EQ(views[0].error, std::nullopt);
    home->session_window_started(true);
    home->connect("d2");
    EXPECT_EQ(home->view().opening, "d2");
}

TEST(HomeState, CancelSignInRemovesThePendingAndEndsTheWaiting) {
    runtime::Runtime runtime({.worker_threads = 0});
    Recorder recorder;
    int cleared = 0;
    auto calls = quiet_calls();
    calls.clear_pending_sign_in = [&cleared] { ++cleared; };
    auto home = make_home(runtime, recorder, calls, true);
    EXPECT_TRUE(home->view().signing_in);
    EXPECT_TRUE(home->elapsed_since_mark(std::chrono::hours(1)));
    const auto before = home->sign_in_generation();
    home->cancel_sign_in();
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(home->sign_in_generation(), before + 1);
    auto views = recorder.take_views();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_FALSE(views[0].signing_in);
}

TEST(HomeState, AFailedSignInStartKeepsSigningInAndShowsTheText) {
    runtime::Runtime runtime({.worker_threads = 0});
    Recorder recorder;
    auto calls = quiet_calls();
    calls.begin_sign_in = [] { return Result<std::string>(fail("disk full")); };
    auto home = make_home(runtime, recorder, calls);
    EXPECT_EQ(home->start_browser_sign_in(), std::nullopt);
    EXPECT_EQ(home->view().error, "Could not start signing in. Please try again.");
    EXPECT_FALSE(home->view().signing_in);
    EXPECT_TRUE(recorder.logged("could not start signing in: disk full"));
}

TEST(HomeState, TheWindowRulesHideForTheCurrentEpochAndShowAfterTheLastWindow) {
    runtime::Runtime runtime({.worker_threads = 0});
    Recorder recorder;
    auto home = make_home(runtime, recorder, quiet_calls());
    home->hide_for_running_window(0);
    EXPECT_EQ(home->take_pending_visibility(), Visibility::None) << "no window counted: nothing hides";
    EXPECT_FALSE(home->session_window_ended(false)) << "never ran, never hid: nothing to show";
    EXPECT_EQ(home->take_pending_visibility(), Visibility::None);

    // Two windows of epoch 0: the first to run hides, the second finds it hidden.
    home->count_session_window();
    home->hide_for_running_window(0);
    EXPECT_EQ(home->take_pending_visibility(), Visibility::Hide);
    home->count_session_window();
    home->hide_for_running_window(0);
    EXPECT_EQ(home->take_pending_visibility(), Visibility::None) << "already hidden";

    // The user asks for the home window: a window of the old epoch no longer hides it, one of the next does.
    home->show_home_again();
    EXPECT_EQ(home->take_pending_visibility(), Visibility::Show);
    EXPECT_EQ(recorder.woken(), 1);
    EXPECT_FALSE(home->elapsed_since_mark(std::chrono::hours(1))) << "the list is refreshed";
    home->hide_for_running_window(0);
    EXPECT_EQ(home->take_pending_visibility(), Visibility::None);
    home->hide_for_running_window(1);
    EXPECT_EQ(home->take_pending_visibility(), Visibility::Hide);
}

TEST(HomeState, TheLastWindowToEndShowsTheHomeWindowWhenItHadRunOrHidden) {
    runtime::Runtime runtime({.worker_threads = 0});
    // The not-started rows show only when the home stayed hidden through the first window's end.
    struct Case {
        bool hidden;
        bool started;
        bool shows;
    } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
    for (const auto& c : cases) {
        Recorder recorder;
        auto home = make_home(runtime, recorder, quiet_calls());
        home->count_session_window();
        home->count_session_window();
        if (c.hidden) home->hide_for_running_window(0);
        (void)home->take_pending_visibility();
        EXPECT_FALSE(home->session_window_ended(c.started)) << "another window still runs";
        EXPECT_EQ(home->take_pending_visibility(), Visibility::None);
        EXPECT_EQ(home->session_window_ended(c.started), c.shows);
        EXPECT_EQ(home->take_pending_visibility(), c.shows ? Visibility::Show : Visibility::None);

        // None left and none hidden: the next window hides the home and, never started, shows it at its end.
        home->count_session_window();
        home->hide_for_running_window(0);
        EXPECT_EQ(home->take_pending_visibility(), Visibility::Hide);
        EXPECT_TRUE(home->session_window_ended(false)) << "the next window was the only one";
        EXPECT_EQ(home->take_pending_visibility(), Visibility::Show);
    }
}

TEST(HomeState, ActivationRefreshesOnlyAfterTenSecondsWhenIdleAndSignedIn) {
    runtime::VirtualClock clock;
    runtime::Runtime runtime({.worker_threads = 0});  // not run: refreshes only move the mark
    Recorder recorder;
    auto home = make_home(runtime, recorder, quiet_calls());
    home->wake_refresh(false);
    home->wake_refresh(true);
    EXPECT_TRUE(home->elapsed_since_mark(1s)) << "no refresh before the timer runs";

    home->page_ready();  // refreshes and starts the timer
    home->computers_loaded({}, home->account_epoch());
    clock.advance(9s);
    home->wake_refresh(false);
    home->wake_refresh(true);
    EXPECT_TRUE(home->elapsed_since_mark(9s)) << "9 s since the last refresh: not yet";
    clock.advance(1s);
    home->wake_refresh(true);
    EXPECT_TRUE(home->elapsed_since_mark(10s)) << "already active: no change, no refresh";
    home->wake_refresh(false);
    home->wake_refresh(true);
    EXPECT_FALSE(home->elapsed_since_mark(1s)) << "becoming active after 10 s refreshes";

    clock.advance(20s);
    home->set_signing_in(true);
    home->wake_refresh(false);
    home->wake_refresh(true);
    EXPECT_TRUE(home->elapsed_since_mark(20s)) << "no refresh while signing in";
}

TEST(HomeState, PageReadyRestartsTheWaiterOfAPendingSignIn) {
    runtime::Runtime runtime({.worker_threads = 0});
    Recorder recorder;
    auto home = make_home(runtime, recorder, quiet_calls(), true);
    const auto before = home->sign_in_generation();
    home->page_ready();
    EXPECT_EQ(home->sign_in_generation(), before + 1);
    home->set_signing_in(false);
    home->page_ready();
    EXPECT_EQ(home->sign_in_generation(), before + 1);
}

}  // namespace
}  // namespace quillmarsh::viewer::home
