#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "grant/session_grant.hpp"
#include "home/home_view.hpp"
#include "quillmarsh/platform/child_process.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "signal/computers.hpp"

namespace quillmarsh::viewer::home {

enum class Visibility { None, Hide, Show };

// The session windows started from the home window.
struct SessionWindows {
    std::uint64_t count = 0;
    std::uint64_t epoch = 0;  // raised whenever the user asks for the home window again
    bool hidden = false;
    Visibility pending = Visibility::None;
};

// What the home window's jobs ask of the account and the system; tests replace them.
struct HomeCalls {
    std::function<std::optional<std::string>()> load_token;
    std::function<signal::ApiResult<signal::Overview>(std::string_view token)> fetch_computers;
    std::function<signal::ApiResult<grant::SessionGrant>(std::string_view token, std::string_view computer_id)> request_grant;
    std::function<void()> sign_out;
    std::function<Result<std::string>()> begin_sign_in;
    std::function<bool()> sign_in_pending;
    std::function<void()> clear_pending_sign_in;
    std::function<Result<platform::ChildProcess>(std::string_view link)> spawn_session_window;
};
HomeCalls live_home_calls();

// The home window's state: the view the page shows and the bookkeeping around it. Three locks (view,
// refresh mark, session windows), never held together; the notifier and wake-up run after the lock is gone.
class HomeState : public std::enable_shared_from_this<HomeState> {
public:
    struct Options {
        std::function<void(HomeView)> notify_view;
        std::function<void()> wake_window;
        std::string site;
        bool signing_in = false;
    };
    static std::shared_ptr<HomeState> create(runtime::Runtime& runtime, HomeCalls calls, Options options);
    // A watcher that held the last reference ends by itself.
    ~HomeState();

    // View operations: each changes the view and hands the whole of it to the page.
    // A list's answer counts only while no sign-out came since it was asked for (`asked_in`, an account_epoch).
    void computers_loaded(const signal::Overview& overview, std::uint64_t asked_in);
    void computers_failed(const signal::ApiError& error, std::uint64_t asked_in);
    void computers_signed_out();
    void computers_without_sign_in();
    void connect_refused(Refusal refusal);
    void connect_failed(const signal::ApiError& error);
    void connect_signed_out();
    void session_window_failed();
    void session_window_started(bool ok);
    void signed_out();
    void set_signing_in(bool signing_in);
    // A completed browser sign-in: the next list is a first one again.
    void sign_in_completed();

    // The page's actions.
    std::optional<std::string> start_browser_sign_in();
    void cancel_sign_in();
    void sign_out();
    void refresh();
    void connect(std::string computer_id);
    bool elapsed_since_mark(runtime::Duration duration) const;
    void watch_session_window(platform::ChildProcess child, std::uint64_t epoch);
    // The home window's end: stops and joins the session windows' watchers (the windows run on) and starts
    // nothing more on the runtime, which may go once this returns.
    void close();
    // A watcher's pause: false, at once, when the home window has ended.
    bool wait_while_open(std::chrono::milliseconds duration);

    // The shell's calls.
    void page_ready();
    void wake_refresh(bool active);
    void show_home_again();
    // The window thread's share of a wake-up: the visibility change to apply, leaving none.
    Visibility take_pending_visibility();
    void wake_window() const { wake_window_(); }

    HomeView view() const;
    std::uint64_t sign_in_generation() const { return generation_.load(); }
    // Counts the sign-outs.
    std::uint64_t account_epoch() const;
    bool window_active() const { return window_active_.load(); }
    const HomeCalls& calls() const { return calls_; }
    // Whether a list of these numbers differs from the one the view holds.
    bool list_counts_differ(std::size_t computers, std::size_t online) const;
    // Signed in, not signing in, nothing being opened: the timer may refresh.
    bool idle_signed_in() const;
    // A started window, counted before its watcher runs.
    void count_session_window();
    // The watcher's rules; the end tells whether the home window comes back (then a refresh and a wake-up).
    void hide_for_running_window(std::uint64_t epoch);
    bool session_window_ended(bool started);

private:
    HomeState(runtime::Runtime& runtime, HomeCalls calls, Options options);
    template <class Change>
    void update_view(Change change);
    void start_job(std::function<void()> job);
    void start_sign_in_waiter();
    void set_refresh_mark();
    void spawn_on_runtime(runtime::awaitable<void> task);

    struct Watcher {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    runtime::Runtime& runtime_;
    HomeCalls calls_;
    std::function<void(HomeView)> notify_view_;
    std::function<void()> wake_window_;
    mutable std::mutex view_mutex_;
    HomeView view_;
    std::uint64_t account_epoch_ = 0;  // under view_mutex_
    // Under view_mutex_: whether the error shown came from loading the list (or the account's end), which the
    // next list that loads answers; the failure of something the user asked for stays until the next action.
    bool error_from_list_ = false;
    std::atomic<std::uint64_t> generation_{0};
    mutable std::mutex mark_mutex_;
    std::optional<runtime::Instant> refresh_mark_;
    mutable std::mutex windows_mutex_;
    SessionWindows windows_;
    std::atomic<bool> timer_started_{false};
    std::atomic<bool> window_active_{true};
    // The runtime's use and the watchers, against the home window's end; never held with the locks above.
    std::mutex life_mutex_;
    std::condition_variable closing_;
    bool closed_ = false;
    std::vector<Watcher> watchers_;
};

}  // namespace quillmarsh::viewer::home
