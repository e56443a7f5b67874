#include "home/home_state.hpp"

#include <algorithm>
#include <iterator>

#include "grant/grant_request.hpp"
#include "home/home_jobs.hpp"
#include "home/session_window.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/thread.hpp"
#include "signal/account_api.hpp"
#include "signal/sign_in.hpp"
#include "signal/token_store.hpp"

namespace quillmarsh::viewer::home {
namespace {

constexpr log::Target kLog{"quillmarsh_client::home"};
constexpr std::string_view kSignedOutText = "You were signed out. Sign in again to see your computers.";
constexpr std::string_view kWindowFailedText = "Could not open the session window. Please try again.";
constexpr std::chrono::seconds kActivationRefreshGap{10};

runtime::awaitable<void> run_blocking_job(std::function<void()> job) { co_await runtime::blocking(std::move(job)); }

}  // namespace

HomeCalls live_home_calls() {
    return HomeCalls{
        .load_token = signal::load_sign_in_token,
        .fetch_computers =
            [](std::string_view token) {
                return signal::fetch_computers(
                    token, [](std::string_view t) { return signal::api_get("/api/app/computers", t); },
                    signal::forget_sign_in_token);
            },
        .request_grant =
            [](std::string_view token, std::string_view id) {
                return grant::request_session_grant(
                    token, id, grant::GrantRequester{.post_json = signal::api_post_json, .forget_token = signal::forget_sign_in_token});
            },
        .sign_out = [] { signal::sign_out(); },
        .begin_sign_in = [] { return signal::begin_sign_in(signal::device_name()); },
        .sign_in_pending = [] { return signal::load_sign_in_file().has_value(); },
        .clear_pending_sign_in = signal::clear_pending_sign_in,
        .spawn_session_window = [](std::string_view link) -> Result<platform::ChildProcess> {
            auto program = running_executable();
            if (!program) return fail(std::move(program.error()));
            return spawn_session_window(*program, link);
        },
    };
}

std::shared_ptr<HomeState> HomeState::create(runtime::Runtime& runtime, HomeCalls calls, Options options) {
    return std::shared_ptr<HomeState>(new HomeState(runtime, std::move(calls), std::move(options)));
}

HomeState::HomeState(runtime::Runtime& runtime, HomeCalls calls, Options options)
    : runtime_(runtime), calls_(std::move(calls)), notify_view_(std::move(options.notify_view)),
      wake_window_(std::move(options.wake_window)) {
    view_.site = std::move(options.site);
    view_.signing_in = options.signing_in;
}

template <class Change>
void HomeState::update_view(Change change) {
    HomeView copy;
    {
        std::lock_guard lock(view_mutex_);
        change(view_);
        copy = view_;
    }
    notify_view_(std::move(copy));
}

void HomeState::computers_loaded(const signal::Overview& overview, std::uint64_t asked_in) {
    update_view([&](HomeView& v) {
        if (asked_in != account_epoch_) return;
        v.loaded = true;
        v.account = Account{overview.email};
        v.computers = overview.computers;
        if (error_from_list_) v.error.reset();
    });
}

void HomeState::computers_failed(const signal::ApiError& error, std::uint64_t asked_in) {
    update_view([&](HomeView& v) {
        if (asked_in != account_epoch_) return;
        v.loaded = true;
        v.error = signal::account_error_text(error);
        error_from_list_ = true;
    });
}

void HomeState::computers_signed_out() {
    update_view([this](HomeView& v) {
        v.loaded = true;
        v.account.reset();
        v.computers.clear();
        v.error = std::string(kSignedOutText);
        error_from_list_ = true;
    });
}

void HomeState::computers_without_sign_in() {
    update_view([](HomeView& v) {
        v.loaded = true;
        v.account.reset();
        v.computers.clear();
    });
}

void HomeState::connect_refused(Refusal refusal) {
    update_view([&](HomeView& v) {
        v.opening.reset();
        v.refused = std::move(refusal);
    });
}

void HomeState::connect_failed(const signal::ApiError& error) {
    update_view([&](HomeView& v) {
        v.opening.reset();
        v.error = signal::account_error_text(error);
        error_from_list_ = false;
    });
}

void HomeState::connect_signed_out() {
    update_view([this](HomeView& v) {
        v.opening.reset();
        v.account.reset();
        v.computers.clear();
        v.error = std::string(kSignedOutText);
        error_from_list_ = true;
    });
}

void HomeState::session_window_failed() {
    update_view([this](HomeView& v) {
        v.opening.reset();
        v.error = std::string(kWindowFailedText);
        error_from_list_ = false;
    });
}

void HomeState::session_window_started(bool ok) {
    update_view([this, ok](HomeView& v) {
        v.opening.reset();
        if (ok) return;
        v.error = std::string(kWindowFailedText);
        error_from_list_ = false;
    });
}

void HomeState::signed_out() {
    update_view([this](HomeView& v) {
        ++account_epoch_;
        v.account.reset();
        v.computers.clear();
        v.error.reset();
        v.refused.reset();
    });
}

std::uint64_t HomeState::account_epoch() const {
    std::lock_guard lock(view_mutex_);
    return account_epoch_;
}

void HomeState::set_signing_in(bool signing_in) {
    update_view([signing_in](HomeView& v) { v.signing_in = signing_in; });
}

void HomeState::sign_in_completed() {
    update_view([](HomeView& v) {
        v.loaded = false;
        v.signing_in = false;
    });
}

HomeState::~HomeState() {
    for (Watcher& watcher : watchers_) {
        if (watcher.thread.joinable()) watcher.thread.detach();
    }
}

void HomeState::spawn_on_runtime(runtime::awaitable<void> task) {
    std::lock_guard lock(life_mutex_);
    if (!closed_) runtime_.spawn(std::move(task));
}

void HomeState::start_job(std::function<void()> job) { spawn_on_runtime(run_blocking_job(std::move(job))); }

void HomeState::start_sign_in_waiter() {
    const std::uint64_t generation = generation_.fetch_add(1) + 1;
    spawn_on_runtime(sign_in_waiter(shared_from_this(), generation));
}

std::optional<std::string> HomeState::start_browser_sign_in() {
    auto address = calls_.begin_sign_in();
    if (!address) {
        log::warn(kLog, "could not start signing in: {}", address.error().chain_text());
        update_view([this](HomeView& v) {
            v.error = "Could not start signing in. Please try again.";
            error_from_list_ = false;
        });
        return std::nullopt;
    }
    log::info(kLog, "signing in with the browser");
    update_view([](HomeView& v) {
        v.signing_in = true;
        v.error.reset();
    });
    start_sign_in_waiter();
    return std::move(*address);
}

void HomeState::cancel_sign_in() {
    generation_.fetch_add(1);
    calls_.clear_pending_sign_in();
    set_signing_in(false);
}

void HomeState::sign_out() {
    start_job([home = shared_from_this()] { home_sign_out_task(*home); });
}

void HomeState::set_refresh_mark() {
    std::lock_guard lock(mark_mutex_);
    refresh_mark_ = runtime::now();
}

void HomeState::refresh() {
    set_refresh_mark();
    start_job([home = shared_from_this()] { home_computers_task(*home); });
}

void HomeState::connect(std::string computer_id) {
    // Tested and set in one hold: two quick clicks must not open two windows.
    HomeView copy;
    {
        std::lock_guard lock(view_mutex_);
        if (view_.opening) return;
        view_.opening = computer_id;
        view_.refused.reset();
        view_.error.reset();
        copy = view_;
    }
    notify_view_(std::move(copy));
    std::uint64_t epoch = 0;
    {
        std::lock_guard lock(windows_mutex_);
        epoch = windows_.epoch;
    }
    start_job([home = shared_from_this(), id = std::move(computer_id), epoch] { home_connect_task(*home, id, epoch); });
}

bool HomeState::elapsed_since_mark(runtime::Duration duration) const {
    std::lock_guard lock(mark_mutex_);
    return !refresh_mark_ || runtime::now() - *refresh_mark_ >= duration;
}

void HomeState::count_session_window() {
    std::lock_guard lock(windows_mutex_);
    ++windows_.count;
}

void HomeState::watch_session_window(platform::ChildProcess child, std::uint64_t epoch) {
    count_session_window();
    std::vector<Watcher> ended;
    try {
        std::lock_guard lock(life_mutex_);
        if (closed_) return;
        const auto split = std::partition(watchers_.begin(), watchers_.end(), [](const Watcher& w) { return !w.done->load(); });
        std::move(split, watchers_.end(), std::back_inserter(ended));
        watchers_.erase(split, watchers_.end());
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto thread = runtime::spawn_named_thread(
            "session watch", [home = shared_from_this(), child = std::move(child), epoch, done]() mutable {
                session_window_watcher(std::move(home), std::move(child), epoch);
                done->store(true);
            });
        watchers_.push_back({std::move(thread), std::move(done)});
    } catch (const std::system_error& e) {
        // Without its watcher the window is not counted and reads as not started.
        log::warn(kLog, "could not watch the session window: {}", e.what());
        {
            std::lock_guard lock(windows_mutex_);
            if (windows_.count > 0) --windows_.count;
        }
        session_window_started(false);
    }
    for (Watcher& watcher : ended) watcher.thread.join();
}

void HomeState::close() {
    std::vector<Watcher> watchers;
    {
        std::lock_guard lock(life_mutex_);
        closed_ = true;
        watchers = std::move(watchers_);
        watchers_.clear();
    }
    closing_.notify_all();
    for (Watcher& watcher : watchers) watcher.thread.join();
}

bool HomeState::wait_while_open(std::chrono::milliseconds duration) {
    std::unique_lock lock(life_mutex_);
    return !closing_.wait_for(lock, duration, [this] { return closed_; });
}

void HomeState::page_ready() {
    refresh();
    bool signing_in = false;
    {
        std::lock_guard lock(view_mutex_);
        signing_in = view_.signing_in;
    }
    if (signing_in) start_sign_in_waiter();
    if (!timer_started_.exchange(true)) spawn_on_runtime(home_refresh_timer(shared_from_this()));
}

void HomeState::wake_refresh(bool active) {
    const bool was_active = window_active_.exchange(active);
    if (was_active || !active || !timer_started_.load()) return;
    bool due = false;
    {
        std::lock_guard lock(view_mutex_);
        due = view_.account && !view_.signing_in && !view_.opening;
    }
    if (!due || !elapsed_since_mark(kActivationRefreshGap)) return;
    refresh();
}

void HomeState::show_home_again() {
    {
        std::lock_guard lock(windows_mutex_);
        ++windows_.epoch;
        windows_.hidden = false;
        windows_.pending = Visibility::Show;
    }
    refresh();
    wake_window();
}

Visibility HomeState::take_pending_visibility() {
    std::lock_guard lock(windows_mutex_);
    return std::exchange(windows_.pending, Visibility::None);
}

HomeView HomeState::view() const {
    std::lock_guard lock(view_mutex_);
    return view_;
}

bool HomeState::list_counts_differ(std::size_t computers, std::size_t online) const {
    std::lock_guard lock(view_mutex_);
    const auto shown_online = static_cast<std::size_t>(
        std::count_if(view_.computers.begin(), view_.computers.end(), [](const signal::Computer& c) { return c.online; }));
    return computers != view_.computers.size() || online != shown_online;
}

bool HomeState::idle_signed_in() const {
    std::lock_guard lock(view_mutex_);
    return view_.account && !view_.signing_in && !view_.opening;
}

void HomeState::hide_for_running_window(std::uint64_t epoch) {
    std::lock_guard lock(windows_mutex_);
    if (windows_.count != 0 && windows_.epoch == epoch && !windows_.hidden) {
        windows_.hidden = true;
        windows_.pending = Visibility::Hide;
    }
}

bool HomeState::session_window_ended(bool started) {
    std::lock_guard lock(windows_mutex_);
    if (windows_.count >= 2) {
        --windows_.count;
        return false;
    }
    windows_.count = 0;
    const bool was_hidden = std::exchange(windows_.hidden, false);
    if (!was_hidden && !started) return false;
    windows_.pending = Visibility::Show;
    return true;
}

}  // namespace quillmarsh::viewer::home
