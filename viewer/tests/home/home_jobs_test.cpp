#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <signal.h>
#include <sys/wait.h>

#include "grant/connect_link.hpp"
#include "home/home_fixture.hpp"
#include "home/home_jobs.hpp"
#include "home/session_window.hpp"
#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/testing/temp_dir.hpp"
#include "quillmarsh/testing/eventually.hpp"

namespace quillmarsh::viewer::home {
namespace {

using namespace std::chrono_literals;
using testing::computer;
using testing::make_home;
using testing::quiet_calls;
using testing::Recorder;

grant::SessionGrant den_grant() {
    return grant::SessionGrant{.device_id = "d1", .name = "Den", .session_id = "s1", .channel = "host:d1",
                               .ticket = "t", .key = std::string(43, 'A') + "=", .realtime_url = "https://rt.test",
                               .anon_key = "anon"};
}

using quillmarsh::testing::eventually;

TEST(HomeJobs, TheComputersTaskEndsInOneViewOperation) {
    runtime::Runtime runtime({.worker_threads = 0});
    using Answer = signal::ApiResult<signal::Overview>;
    struct Case {
        bool token;
        Answer answer;
        std::optional<std::string> error;
        bool account;
        const char* log;
    } cases[] = {
        {false, signal::Overview{}, "old", false, nullptr},
        {true, signal::Overview{"a@b.c", {computer("d1", true)}}, std::nullopt, true, "computer list: 1 computers, 1 online"},
        {true, std::unexpected(signal::api_error::SignInRequired{}), "You were signed out. Sign in again to see your computers.",
         false, "INFO quillmarsh_client::home: the app's sign-in no longer works: signed out"},
        {true, std::unexpected(signal::api_error::Network{}), "Could not reach Quillmarsh. Check your internet connection", true,
         "WARN quillmarsh_client::home: computer list: Could not reach Quillmarsh. Check your internet connection"},
    };
    for (auto& c : cases) {
        Recorder recorder;
        auto calls = quiet_calls();
        calls.load_token = [&c] { return c.token ? std::optional<std::string>("qmapp_t") : std::nullopt; };
        calls.fetch_computers = [&c](std::string_view token) {
            EXPECT_EQ(token, "qmapp_t");
            return c.answer;
        };
        auto home = make_home(runtime, recorder, calls);
        home->computers_loaded({std::nullopt, {}}, home->account_epoch());
        home->computers_failed(signal::api_error::Refused{"old", std::nullopt}, home->account_epoch());
        home_computers_task(*home);
        const HomeView view = home->view();
        EXPECT_TRUE(view.loaded);
        EXPECT_EQ(view.error, c.error);
        EXPECT_EQ(view.account.has_value(), c.account);
        if (c.log) EXPECT_TRUE(recorder.logged(c.log)) << c.log;
    }
}

TEST(HomeJobs, TheListLineIsWrittenOnlyWhenTheCountsChange) {
    runtime::Runtime runtime({.worker_threads = 0});
    Recorder recorder;
    signal::Overview answer;
    auto calls = quiet_calls();
    calls.fetch_computers = [&answer](std::string_view) -> signal::ApiResult<signal::Overview> { return answer; };
    auto home = make_home(runtime, recorder, calls);
    const auto lines = [&] {
        std::lock_guard lock(recorder.mutex);
        return std::count_if(recorder.log.begin(), recorder.log.end(),
                             [](const std::string& l) { return l.find("computer list:") != std::string::npos; });
    };
    home_computers_task(*home);  // an empty account: no line
    EXPECT_EQ(lines(), 0);
    answer.computers = {computer("d1", false)};
    home_computers_task(*home);
    home_computers_task(*home);
    EXPECT_EQ(lines(), 1);
    answer.computers[0].online = true;
    home_computers_task(*home);
    EXPECT_TRUE(recorder.logged("computer list: 1 computers, 1 online"));
    home->computers_signed_out();
    home_computers_task(*home);
    EXPECT_EQ(lines(), 3);
}

// A list asked for before a sign-out and answered after it is not shown: the user signed out.
TEST(HomeJobs, AListAnsweredAfterASignOutLeavesTheListEmpty) {
    runtime::Runtime runtime({.worker_threads = 0});
    for (const bool answer_fails : {false, true}) {
        Recorder recorder;
        std::shared_ptr<HomeState> home;
        auto calls = quiet_calls();
        calls.fetch_computers = [&](std::string_view) -> signal::ApiResult<signal::Overview> {
            home_sign_out_task(*home);
            if (answer_fails) return std::unexpected(signal::api_error::Network{});
            return signal::Overview{"a@b.c", {computer("d1", true)}};
        };
        home = make_home(runtime, recorder, calls);
        home_computers_task(*home);
        const HomeView view = home->view();
        EXPECT_FALSE(view.account) << answer_fails;
        EXPECT_TRUE(view.computers.empty()) << answer_fails;
        EXPECT_FALSE(view.error) << answer_fails;
    }
}

TEST(HomeJobs, TheConnectTaskReportsEachOutcome) {
    runtime::Runtime runtime({.worker_threads = 0});
    using Answer = signal::ApiResult<grant::SessionGrant>;
    const std::string signed_out = "You were signed out. Sign in again to see your computers.";
    struct Case {
        bool token;
        Answer answer;
        bool spawns;
        std::optional<std::string> error;
        std::optional<Refusal> refused;
        const char* log;
    } cases[] = {
        {false, den_grant(), false, signed_out, std::nullopt, nullptr},
        {true, std::unexpected(signal::api_error::SignInRequired{}), false, signed_out, std::nullopt, nullptr},
        {true, std::unexpected(signal::api_error::Refused{"Busy", std::nullopt}), false, std::nullopt,
         Refusal{"d 1", "Busy", std::nullopt}, "INFO quillmarsh_client::home: connect refused: no reason"},
        {true, std::unexpected(signal::api_error::Refused{"Busy", "host-busy"}), false, std::nullopt,
         Refusal{"d 1", "Busy", "host-busy"}, "connect refused: host-busy"},
        {true, std::unexpected(signal::api_error::Network{}), false, "Could not reach Quillmarsh. Check your internet connection",
         std::nullopt, "WARN quillmarsh_client::home: connect: Could not reach Quillmarsh. Check your internet connection"},
        {true, den_grant(), true, "Could not open the session window. Please try again.", std::nullopt,
         "WARN quillmarsh_client::home: could not open the session window: no window here"},
    };
    for (auto& c : cases) {
        Recorder recorder;
        std::vector<std::string> links;
        auto calls = quiet_calls();
        calls.load_token = [&c] { return c.token ? std::optional<std::string>("qmapp_t") : std::nullopt; };
        calls.request_grant = [&c](std::string_view, std::string_view id) {
            EXPECT_EQ(id, "d 1");
            return c.answer;
        };
        calls.spawn_session_window = [&links](std::string_view link) -> Result<platform::ChildProcess> {
            links.emplace_back(link);
            return fail("no window here");
        };
        auto home = make_home(runtime, recorder, calls);
        home->computers_loaded({"a@b.c", {computer("d 1", true)}}, home->account_epoch());
        home->connect("d 1");  // its job waits on the runtime, which this test does not run
        home_connect_task(*home, "d 1", 0);
        const HomeView view = home->view();
        EXPECT_EQ(view.opening, std::nullopt);
        EXPECT_EQ(view.error, c.error);
        EXPECT_EQ(view.refused, c.refused);
        EXPECT_EQ(links.size(), c.spawns ? 1u : 0u);
        if (c.spawns) EXPECT_EQ(grant::parse_connect_link(links[0]).value(), den_grant());
        if (c.log) EXPECT_TRUE(recorder.logged(c.log)) << c.log;
    }
}

TEST(HomeJobs, AWindowThatEndsWithinItsCheckIsReportedAndOneThatRunsHidesTheHome) {
    runtime::Runtime runtime({.worker_threads = 0});
    Recorder recorder;
    std::string program = "/bin/true";
    auto calls = quiet_calls();
    calls.request_grant = [](std::string_view, std::string_view) -> signal::ApiResult<grant::SessionGrant> { return den_grant(); };
    calls.spawn_session_window = [&program](std::string_view) { return platform::spawn_child(program, {}); };
    auto home = make_home(runtime, recorder, calls);
    home->computers_loaded({"a@b.c", {computer("d1", true)}}, home->account_epoch());
    home->connect("d1");
    home_connect_task(*home, "d1", 0);
    EXPECT_TRUE(recorder.logged("INFO quillmarsh_client::home: opening a session window for Den"));
    ASSERT_TRUE(eventually([&] { return !home->view().opening; }));
    EXPECT_EQ(home->view().error, "Could not open the session window. Please try again.");
    home->close();  // the watcher of an ended window has no more waits: this joins it at its end
    EXPECT_EQ(home->take_pending_visibility(), Visibility::None);
    EXPECT_EQ(recorder.woken(), 0);

    program = "/bin/sleep";
    calls.spawn_session_window = [](std::string_view) { return platform::spawn_child("/bin/sleep", {"1"}); };
    home = make_home(runtime, recorder, calls);
    home->connect("d1");
    home_connect_task(*home, "d1", 0);
    ASSERT_TRUE(eventually([&] { return !home->view().opening; }));
    EXPECT_EQ(home->view().error, std::nullopt);
    EXPECT_EQ(home->take_pending_visibility(), Visibility::Hide);
    ASSERT_TRUE(eventually([&] { return recorder.woken() == 2; })) << "woken when it ran and when it ended";
    EXPECT_EQ(home->take_pending_visibility(), Visibility::Show);
    EXPECT_FALSE(home->elapsed_since_mark(1h)) << "the list is refreshed when the last window ends";
}

// The home window's end stops the watch of a window that runs on: the watcher lets go of the home state
// and touches nothing more, so the runtime may go; the window itself is not ended.
TEST(HomeJobs, ClosingTheHomeEndsTheWatchOfARunningWindow) {
    Recorder recorder;
    std::optional<int> window_pid;
    auto calls = quiet_calls();
    calls.request_grant = [](std::string_view, std::string_view) -> signal::ApiResult<grant::SessionGrant> { return den_grant(); };
    calls.spawn_session_window = [&window_pid](std::string_view) {
        auto child = platform::spawn_child("/bin/sleep", {"600"});
        if (child) window_pid = child->pid();
        return child;
    };
    std::shared_ptr<HomeState> home;
    {
        runtime::Runtime runtime({.worker_threads = 0});
        home = make_home(runtime, recorder, calls);
        home->connect("d1");
        home_connect_task(*home, "d1", 0);
        ASSERT_TRUE(eventually([&] { return !home->view().opening; }));
        ASSERT_EQ(home->take_pending_visibility(), Visibility::Hide) << "the window runs and is watched";
        home->close();
    }
    EXPECT_EQ(home.use_count(), 1) << "a watcher still holds the home state";
    ASSERT_TRUE(window_pid);
    EXPECT_EQ(::kill(*window_pid, 0), 0) << "the session window was ended with the home";
    ::kill(*window_pid, SIGKILL);
    ::waitpid(*window_pid, nullptr, 0);
}

TEST(HomeJobs, TheSessionWindowReadsExactlyTheLinkAndALineFeed) {
    quillmarsh::testing::TempDir dir;
    const auto script = dir / "window.sh";
    ASSERT_TRUE(write_private_file(script, "#!/bin/sh\n[ \"$1\" = --home-grant-stdin ] && cat > \"$0.in\"\n"));
    std::filesystem::permissions(script, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    auto child = spawn_session_window(script, "quillmarsh://connect?v=1&x=y").value();
    EXPECT_EQ(child.wait().value(), 0);
    EXPECT_EQ(read_file(dir / "window.sh.in").value(), "quillmarsh://connect?v=1&x=y\n");

    // A window that never reads its input: the write fails and the child is ended before the error.
    auto refused = spawn_session_window("/bin/true", std::string(1 << 20, 'x'));
    EXPECT_FALSE(refused);
}

// The waiter on the virtual clock; the checks themselves run on the blocking pool.
class Waiter : public ::testing::Test {
protected:
    runtime::VirtualClock clock;
    runtime::Runtime runtime{{.worker_threads = 0}};
    Recorder recorder;
    std::atomic<int> checks{0};
    std::atomic<int> pending_until{1'000'000};  // the check at which the pending sign-in disappears
    bool token = false;

    void SetUp() override { clock.set_auto_advance(true); }

    std::shared_ptr<HomeState> home() {
        auto calls = quiet_calls();
        calls.load_token = [this] { return token ? std::optional<std::string>("qmapp_t") : std::nullopt; };
        calls.sign_in_pending = [this] { return ++checks < pending_until; };
        return make_home(runtime, recorder, calls, true);
    }
};

TEST_F(Waiter, APendingSignInIsWaitedForSixHundredSecondsInclusive) {
    auto h = home();
    const auto start = runtime::now();
    runtime.block_on(sign_in_waiter(h, h->sign_in_generation()));
    EXPECT_EQ(checks.load(), 601) << "the check at exactly 600 s still waits";
    EXPECT_EQ(runtime::now() - start, 601s);
    EXPECT_FALSE(h->view().signing_in);
}

TEST_F(Waiter, ACompletedSignInRefreshesAndADisappearedOneEnds) {
    token = true;
    pending_until = 3;
    auto h = home();
    runtime.block_on(sign_in_waiter(h, h->sign_in_generation()));
    EXPECT_EQ(checks.load(), 3);
    EXPECT_TRUE(recorder.logged("INFO quillmarsh_client::home: signed in"));
    const auto views = recorder.take_views();
    EXPECT_TRUE(std::any_of(views.begin(), views.end(), [](const HomeView& v) { return !v.loaded && !v.signing_in; }));
    EXPECT_FALSE(h->elapsed_since_mark(1h)) << "the list is refreshed";

    token = false;
    checks = 0;
    auto other = home();
    runtime.block_on(sign_in_waiter(other, other->sign_in_generation()));
    EXPECT_EQ(checks.load(), 3);
    EXPECT_FALSE(other->view().signing_in);
    EXPECT_TRUE(other->elapsed_since_mark(1h));
}

TEST_F(Waiter, AnOlderGenerationEndsSilently) {
    auto h = home();
    (void)recorder.take_views();
    h->cancel_sign_in();
    (void)recorder.take_views();
    runtime.block_on(sign_in_waiter(h, 0));
    EXPECT_EQ(checks.load(), 0);
    EXPECT_TRUE(recorder.take_views().empty());
}

runtime::awaitable<void> run_timer_for(std::shared_ptr<HomeState> home, runtime::Duration how_long) {
    auto timer = runtime::spawn(home_refresh_timer(home));
    co_await runtime::sleep(how_long);
    timer.abort();
}

TEST(HomeRefreshTimer, RefreshesEveryThirtySecondsWhileActiveAndIdleOnly) {
    struct Case {
        const char* name;
        bool signed_in;
        bool signing_in;
        bool opening;
        bool active;
        int refreshes;  // within 98 s: at 5, 35, 65, 95 s active; at 5 and 65 s inactive
    } cases[] = {
        {"active", true, false, false, true, 4}, {"inactive", true, false, false, false, 2},
        {"signed out", false, false, false, true, 0}, {"signing in", true, true, false, true, 0},
        {"opening", true, false, true, true, 0},
    };
    for (const auto& c : cases) {
        runtime::VirtualClock clock;
        clock.set_auto_advance(true);
        runtime::Runtime runtime({.worker_threads = 0});
        Recorder recorder;
        std::atomic<int> fetched{0};
        auto calls = quiet_calls();
        calls.fetch_computers = [&fetched](std::string_view) -> signal::ApiResult<signal::Overview> {
            ++fetched;
            return signal::Overview{};
        };
        // A window that runs for a second of real time: the virtual minutes pass before its check.
        calls.request_grant = [](std::string_view, std::string_view) -> signal::ApiResult<grant::SessionGrant> {
            return den_grant();
        };
        calls.spawn_session_window = [](std::string_view) { return platform::spawn_child("/bin/sleep", {"1"}); };
        auto home = make_home(runtime, recorder, calls, c.signing_in);
        if (c.signed_in) home->computers_loaded({}, home->account_epoch());
        if (c.opening) home->connect("d1");
        home->wake_refresh(c.active);
        runtime.block_on(run_timer_for(home, 98s));
        EXPECT_TRUE(eventually([&] { return fetched.load() >= c.refreshes; })) << c.name;
        EXPECT_EQ(fetched.load(), c.refreshes) << c.name;
        // The window's watcher refreshes on this runtime and wakes the window last: it must be done before the
        // runtime goes.
        if (c.opening) {
            EXPECT_TRUE(eventually([&] { return recorder.woken() == 2; })) << c.name;
            EXPECT_EQ(home->take_pending_visibility(), Visibility::Show) << c.name;
        }
    }
}

}  // namespace
}  // namespace quillmarsh::viewer::home
