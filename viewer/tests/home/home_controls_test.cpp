// What the native home view says and allows in each state of the home view; the page follows the same
// rules, which the home window's acceptance test checks through the page.

#include <gtest/gtest.h>

#include "home/home_controls.hpp"

namespace quillmarsh::viewer::home {
namespace {

HomeView signed_in(std::vector<signal::Computer> computers = {}) {
    HomeView view{.site = "https://quillmarsh.test", .loaded = true, .account = Account{"me@quillmarsh.test"}};
    view.computers = std::move(computers);
    return view;
}

HomeView with(HomeView view, auto change) {
    change(view);
    return view;
}

TEST(HomeControls, EachStateSaysWhatIsHappeningAndOffersWhatFits) {
    struct Case {
        const char* name;
        HomeView view;
        std::string status;
        bool sign_in, sign_out, refresh, cancel;
    };
    const Case cases[] = {
        {"loading", HomeView{}, "Loading your computers.", false, false, true, false},
        {"signed out", HomeView{.loaded = true}, "Sign in to see your computers.", true, false, true, false},
        {"signing in", HomeView{.loaded = true, .signing_in = true},
         "Finish signing in in your browser, or Cancel to stop waiting.", true, false, false, true},
        {"no computers", signed_in(),
         "Signed in as me@quillmarsh.test. No computers yet: to add one, pair it with a code from your dashboard at "
         "https://quillmarsh.test.",
         false, true, true, false},
        {"a saved sign-in the service cannot be asked about",
         HomeView{.loaded = true, .error = "Could not reach Quillmarsh. Check your internet connection"},
         "Could not reach Quillmarsh. Check your internet connection. Refresh to try again.", false, true, true, false},
        {"signed out by the service",
         HomeView{.loaded = true, .error = "You were signed out. Sign in again to see your computers."},
         "You were signed out. Sign in again to see your computers.", true, false, true, false},
        {"a sign-in that could not start", HomeView{.loaded = true, .error = "Could not start signing in. Please try again."},
         "Could not start signing in. Please try again.", true, false, true, false},
        {"a session window that did not start",
         with(signed_in(), [](HomeView& v) { v.error = "Could not open the session window. Please try again."; }),
         "Could not open the session window. Please try again.", false, true, true, false},
        {"opening", with(signed_in({{.id = "pc-1", .online = true}}), [](HomeView& v) { v.opening = "pc-1"; }), "Signed in as me@quillmarsh.test.", false,
         true, false, false},
    };
    for (const Case& c : cases) {
        const HomeControls controls = home_controls(c.view);
        EXPECT_EQ(controls.status, c.status) << c.name;
        EXPECT_EQ(controls.sign_in, c.sign_in) << c.name;
        EXPECT_EQ(controls.sign_out, c.sign_out) << c.name;
        EXPECT_EQ(controls.refresh, c.refresh) << c.name;
        EXPECT_EQ(controls.cancel, c.cancel) << c.name;
    }
}

TEST(HomeControls, AComputerSaysWhetherItIsOnlineAndWhenItWasLastSeen) {
    const signal::Computer online{.id = "pc-1", .name = "Office", .online = true};
    const signal::Computer seen{.id = "pc-2", .name = "Den", .online = false, .last_seen_at = "2026-12-17T18:02:11Z"};
    const signal::Computer unseen{.id = "pc-3", .online = false};
    EXPECT_EQ(computer_label(online, false), "Office (online)");
    EXPECT_EQ(computer_label(online, true), "Office (opening)");
    EXPECT_EQ(computer_label(seen, false), "Den (offline, last seen 2026-12-17 18:02 UTC)");
    EXPECT_EQ(computer_label(unseen, false), "pc-3 (offline)");
}

}  // namespace
}  // namespace quillmarsh::viewer::home
