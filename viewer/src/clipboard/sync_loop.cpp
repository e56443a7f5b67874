#include "clipboard/sync_loop.hpp"

#include "clipboard/clipboard_pass.hpp"
#include "clipboard/sync_flags.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/select.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::viewer::clipboard {
namespace {

constexpr log::Target kLog{"quillmarsh_client::clipboard"};

struct Notices {
    std::optional<exchange::ClipboardNotice> notice;
};
struct Activation {
    std::optional<bool> active;
};
struct Tick {
    runtime::Instant at;
};
struct Ended {
    std::optional<bool> value;
};
struct LoopDone {
    Result<void> outcome;
};

// Waits for the greeting at most 20 s; false when sync cannot start.
runtime::awaitable<bool> wait_for_greeting(std::shared_ptr<exchange::ExchangeState> state) {
    if (state->available()) co_return true;
    auto outcome = co_await runtime::select(state->ready_notification.notified(), runtime::sleep(kGreetingWait));
    (void)outcome;
    co_return state->available();
}

}  // namespace

void note_host_clipboard(SyncState& sync, const exchange::ClipboardNotice& notice) {
    if (notice.revision == sync.last_revision) return;
    sync.last_revision = notice.revision;
    if (notice.digest && sync.known_host_digest && *notice.digest == *sync.known_host_digest) return;
    sync.known_host_digest = notice.digest;
    sync.pending_host_change = notice;
    sync.pending_host_content.reset();
}

runtime::awaitable<void> clipboard_sync_loop(std::shared_ptr<exchange::ExchangeState> state,
                                             runtime::Receiver<exchange::ClipboardNotice>& notices,
                                             std::shared_ptr<LocalClipboardAccess> local) {
    auto greeting = wait_for_greeting(state);
    if (!co_await std::move(greeting)) co_return;
    if (!state->clipboard_events.load()) {
        log::info(kLog, "host does not announce clipboard changes; automatic clipboard sync off (update the host)");
        co_return;
    }
    runtime::WatchReceiver<bool> window_active = watch_window_active();
    SyncState sync;
    runtime::Interval tick(kPassEvery, runtime::MissedTicks::Skip);
    for (;;) {
        auto next = co_await runtime::select(runtime::as<Notices>(notices.recv()), runtime::as<Activation>(window_active.changed()),
                                             runtime::as<Tick>(tick.tick()));
        bool activated = false;
        if (auto* arrived = std::get_if<Notices>(&next)) {
            if (!arrived->notice) co_return;
            exchange::ClipboardNotice newest = std::move(*arrived->notice);
            while (auto more = notices.try_recv()) newest = std::move(*more);
            note_host_clipboard(sync, newest);
        } else if (std::holds_alternative<Activation>(next)) {
            activated = true;
        }
        if (!local || !clipboard_sync_active(window_active)) continue;
        auto passing = exchange_clipboard_change(sync, local, window_active, activated, state);
        Result<void> passed = co_await std::move(passing);
        if (passed) continue;
        if (state->closed.load()) co_return;
        const std::string text = passed.error().chain_text();
        if (sync.reported_errors.insert(text).second) log::warn(kLog, "clipboard sync: {}", text);
    }
}

namespace {

runtime::awaitable<void> run_loop(std::shared_ptr<exchange::ExchangeState> state,
                                  runtime::Receiver<exchange::ClipboardNotice> notices,
                                  std::shared_ptr<LocalClipboardAccess> local) {
    auto looping = clipboard_sync_loop(std::move(state), notices, std::move(local));
    co_await std::move(looping);
}

}  // namespace

runtime::awaitable<void> clipboard_sync_task(std::shared_ptr<exchange::ExchangeState> state,
                                             runtime::Receiver<exchange::ClipboardNotice> notices,
                                             std::shared_ptr<LocalClipboardAccess> local) {
    exchange::ExchangeEnd end(*state);
    runtime::JoinHandle<void> loop = runtime::spawn(run_loop(state, std::move(notices), std::move(local)));
    if (!end.ended()) {
        auto next = co_await runtime::select_in_order(runtime::as<Ended>(end.changed()), runtime::as<LoopDone>(loop.join()));
        (void)next;
    }
    loop.abort();
    if (state->closed.load()) log::info(kLog, "clipboard sync stopped: session ended");
}

}  // namespace quillmarsh::viewer::clipboard
