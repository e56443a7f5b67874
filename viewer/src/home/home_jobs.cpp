#include "home/home_jobs.hpp"

#include <algorithm>

#include "grant/connect_link.hpp"
#include "quillmarsh/common/log.hpp"

namespace quillmarsh::viewer::home {
namespace {

constexpr log::Target kLog{"quillmarsh_client::home"};

struct Progress {
    bool token = false;
    bool pending = false;
};

}  // namespace

void home_computers_task(HomeState& home) {
    const std::uint64_t asked_in = home.account_epoch();
    const auto token = home.calls().load_token();
    if (!token) {
        home.computers_without_sign_in();
        return;
    }
    auto overview = home.calls().fetch_computers(*token);
    if (overview) {
        const std::size_t total = overview->computers.size();
        const auto online = static_cast<std::size_t>(std::count_if(
            overview->computers.begin(), overview->computers.end(), [](const signal::Computer& c) { return c.online; }));
        if (home.list_counts_differ(total, online)) log::info(kLog, "computer list: {} computers, {} online", total, online);
        home.computers_loaded(*overview, asked_in);
        return;
    }
    if (std::holds_alternative<signal::api_error::SignInRequired>(overview.error())) {
        log::info(kLog, "the app's sign-in no longer works: signed out");
        home.computers_signed_out();
        return;
    }
    log::warn(kLog, "computer list: {}", signal::account_error_text(overview.error()));
    home.computers_failed(overview.error(), asked_in);
}

void home_connect_task(HomeState& home, const std::string& computer_id, std::uint64_t epoch) {
    const auto token = home.calls().load_token();
    if (!token) {
        home.connect_signed_out();
        return;
    }
    auto grant = home.calls().request_grant(*token, computer_id);
    if (grant) {
        auto child = home.calls().spawn_session_window(grant::write_connect_link(*grant));
        if (!child) {
            log::warn(kLog, "could not open the session window: {}", child.error().chain_text());
            home.session_window_failed();
            return;
        }
        log::info(kLog, "opening a session window for {}", grant->name);
        home.watch_session_window(std::move(*child), epoch);
        return;
    }
    const signal::ApiError& error = grant.error();
    if (std::holds_alternative<signal::api_error::SignInRequired>(error)) {
        home.connect_signed_out();
    } else if (const auto* refused = std::get_if<signal::api_error::Refused>(&error)) {
        log::info(kLog, "connect refused: {}", refused->reason.value_or("no reason"));
        home.connect_refused(Refusal{.device = computer_id, .message = refused->message, .reason = refused->reason});
        home.refresh();
    } else {
        log::warn(kLog, "connect: {}", signal::account_error_text(error));
        home.connect_failed(error);
    }
}

void home_sign_out_task(HomeState& home) {
    home.calls().sign_out();
    log::info(kLog, "signed out");
    home.signed_out();
}

runtime::awaitable<void> sign_in_waiter(std::shared_ptr<HomeState> home, std::uint64_t generation) {
    const runtime::Instant started = runtime::now();
    for (;;) {
        co_await runtime::sleep(std::chrono::seconds(1));
        if (home->sign_in_generation() != generation) co_return;
        std::optional<Progress> progress;
        try {
            HomeState* state = home.get();
            auto checking = runtime::blocking([state] {
                return Progress{.token = state->calls().load_token().has_value(), .pending = state->calls().sign_in_pending()};
            });
            progress = co_await std::move(checking);
        } catch (const std::runtime_error&) {
            progress.reset();  // the check did not complete
        }
        if (progress && progress->token && !progress->pending) {
            log::info(kLog, "signed in");
            home->sign_in_completed();
            home->refresh();
            co_return;
        }
        if (progress && progress->pending && runtime::now() - started <= kSignInWaitLimit) continue;
        home->set_signing_in(false);
        co_return;
    }
}

runtime::awaitable<void> home_refresh_timer(std::shared_ptr<HomeState> home) {
    runtime::Interval ticks(kRefreshTick);
    co_await ticks.tick();
    for (;;) {
        co_await ticks.tick();
        if (!home->idle_signed_in()) continue;
        const auto gap = home->window_active() ? std::chrono::seconds(30) : std::chrono::seconds(60);
        if (home->elapsed_since_mark(gap)) home->refresh();
    }
}

}  // namespace quillmarsh::viewer::home
