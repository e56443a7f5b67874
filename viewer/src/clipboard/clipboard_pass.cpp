#include "clipboard/clipboard_pass.hpp"

#include "clipboard/clipboard_change.hpp"
#include "clipboard/sync_flags.hpp"
#include "exchange/clipboard_pull.hpp"
#include "exchange/requests.hpp"
#include "exchange_v2/clipboard_send.hpp"
#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/blocking.hpp"

namespace quillmarsh::viewer::clipboard {
namespace {

constexpr log::Target kLog{"quillmarsh_client::clipboard"};
using exchange::ClipboardKind;

enum class WriteOutcome { Written, Skipped, NotApplicable };

std::string label_of(const LocalClipboardWrite& content) {
    if (auto* text = std::get_if<local::Text>(&content)) {
        return exchange::clipboard_kind_label(ClipboardKind::Text, crypto::as_bytes(text->text));
    }
    return exchange::clipboard_kind_label(ClipboardKind::Image, std::get<local::Png>(content).bytes);
}

const char* kind_word(const LocalClipboardWrite& content) {
    return std::holds_alternative<local::Text>(content) ? "text" : "image";
}

std::optional<LocalClipboardWrite> as_item(LocalClipboard read) {
    if (auto* text = std::get_if<local::Text>(&read)) return LocalClipboardWrite(std::move(*text));
    if (auto* png = std::get_if<local::Png>(&read)) return LocalClipboardWrite(std::move(*png));
    return std::nullopt;
}

runtime::awaitable<Result<LocalClipboard>> local_read_job(runtime::WatchReceiver<bool>& window_active,
                                                          std::shared_ptr<LocalClipboardAccess> local) {
    runtime::WatchReceiver<bool> watcher(window_active);
    auto reading = runtime::blocking([watcher, local]() mutable -> Result<LocalClipboard> {
        if (!clipboard_sync_active(watcher)) return local::Nothing{};
        return local->read();
    });
    co_return co_await std::move(reading);
}

runtime::awaitable<Result<WriteOutcome>> local_write_job(LocalClipboardWrite content, std::optional<std::uint32_t> expected,
                                                         runtime::WatchReceiver<bool>& window_active,
                                                         std::shared_ptr<exchange::ExchangeState> state,
                                                         std::shared_ptr<LocalClipboardAccess> local) {
    runtime::WatchReceiver<bool> watcher(window_active);
    auto writing = runtime::blocking([content = std::move(content), expected, watcher, state, local]() mutable -> Result<WriteOutcome> {
        if (!clipboard_sync_active(watcher) || state->closed.load()) return WriteOutcome::NotApplicable;
        if (local->sequence_number() != expected) return WriteOutcome::Skipped;
        if (auto written = local->write(std::move(content)); !written) return fail(std::move(written.error()));
        return WriteOutcome::Written;
    });
    co_return co_await std::move(writing);
}

exchange_v2::ClipboardItem item_of(const LocalClipboardWrite& content) {
    if (auto* text = std::get_if<local::Text>(&content)) {
        return {.kind = ClipboardKind::Text, .bytes = std::vector<std::uint8_t>(text->text.begin(), text->text.end())};
    }
    return {.kind = ClipboardKind::Image, .bytes = std::get<local::Png>(content).bytes};
}

std::optional<std::string> text_of(const LocalClipboardWrite& content) {
    if (auto* text = std::get_if<local::Text>(&content)) return text->text;
    return std::nullopt;
}

// The item the local half acts on: a newly recorded change, or on activation what is there again.
std::optional<LocalClipboardWrite> local_item(SyncState& sync, LocalClipboard read, std::optional<std::uint32_t> sequence,
                                              bool unchanged) {
    // An activation reads again what may not have reached the host; that is no new change.
    if (unchanged) return as_item(std::move(read));
    record_clipboard_change(sync, observed_change(std::move(read), sequence));
    if (!sync.pending_change) return std::nullopt;
    ClipboardChange change = std::move(*sync.pending_change);
    sync.pending_change.reset();
    return as_item(std::move(change.content));
}

// Local to host; false when the pass ends here.
runtime::awaitable<Result<bool>> local_half(SyncState& sync, std::shared_ptr<LocalClipboardAccess> local,
                                            runtime::WatchReceiver<bool>& window_active, bool activated,
                                            std::shared_ptr<exchange::ExchangeState> state) {
    if (!clipboard_sync_active(window_active)) co_return true;
    const std::optional<std::uint32_t> sequence = local->sequence_number();
    const bool unchanged = sequence && sync.last_sequence == sequence;
    if (unchanged && !activated) co_return true;
    auto reading = local_read_job(window_active, local);
    Result<LocalClipboard> read = co_await std::move(reading);
    if (!read) co_return fail(std::move(read.error()));
    if (!clipboard_sync_active(window_active)) co_return true;
    sync.reported_errors.clear();
    const std::optional<std::string> text_before = sync.last_text;
    std::optional<LocalClipboardWrite> item = local_item(sync, std::move(*read), sequence, unchanged);
    // Nothing to send is no baseline either: the first content seen is.
    if (!item) co_return true;
    const std::string label = label_of(*item);
    // What is on the clipboard when sync begins is never sent.
    if (!sync.last_label) {
        sync.last_label = label;
        co_return true;
    }
    if (label == *sync.last_label) co_return true;
    // Not on the host: the same text copied again is worth another try.
    if (!clipboard_sync_active(window_active)) {
        sync.last_text = text_before;
        co_return false;
    }
    auto sending = exchange_v2::paste_clipboard_on_host(state, item_of(*item), false);
    Result<void> sent = co_await std::move(sending);
    if (!sent) {
        sync.last_text = text_before;
        co_return fail(std::move(sent.error()));
    }
    if (!clipboard_sync_active(window_active)) co_return false;
    sync.last_label = label;
    sync.pending_host_change.reset();
    sync.pending_host_content.reset();
    log::info(kLog, "clipboard: here \u2192 host ({})", kind_word(*item));
    co_return true;
}

runtime::awaitable<Result<void>> take_host_change(SyncState& sync, std::shared_ptr<exchange::ExchangeState> state) {
    exchange::ClipboardNotice change = std::move(*sync.pending_host_change);
    sync.pending_host_change.reset();
    sync.pull_start_sequence = sync.last_sequence;
    if (change.digest && exchange::matches_recent_label(true, *state, *change.digest)) {
        sync.pending_host_content.reset();
        sync.reported_errors.clear();
        co_return Result<void>{};
    }
    auto guard = co_await state->transfer_lock.lock();
    bool nothing = false;
    {
        std::lock_guard lock(state->echo_mutex);
        exchange::EchoMemory& echo = state->echo;
        if (echo.pulled_revision == change.revision) {
            nothing = true;
        } else if (change.digest && (echo.first_label == change.digest || echo.second_label == change.digest)) {
            nothing = true;
        } else {
            echo.pulled_revision = change.revision;
        }
    }
    std::optional<LocalClipboardWrite> content;
    if (!nothing) {
        auto fetching = exchange::fetch_clipboard_content(state, true);
        Result<exchange::PulledItem> pulled = co_await std::move(fetching);
        guard.unlock();
        if (!pulled) co_return fail(std::move(pulled.error()));
        if (auto* text = std::get_if<exchange::pulled::Text>(&*pulled)) content = local::Text{std::move(text->text)};
        if (auto* image = std::get_if<exchange::pulled::Image>(&*pulled)) content = local::Png{std::move(image->png)};
    }
    sync.pending_host_content = std::move(content);
    sync.reported_errors.clear();
    co_return Result<void>{};
}

}  // namespace

runtime::awaitable<Result<void>> exchange_clipboard_change(SyncState& sync, std::shared_ptr<LocalClipboardAccess> local,
                                                           runtime::WatchReceiver<bool>& window_active, bool activated,
                                                           std::shared_ptr<exchange::ExchangeState> state) {
    auto local_side = local_half(sync, local, window_active, activated, state);
    Result<bool> carried_on = co_await std::move(local_side);
    if (!carried_on) co_return fail(std::move(carried_on.error()));
    if (!*carried_on || !clipboard_sync_active(window_active)) co_return Result<void>{};
    if (sync.pending_host_change) {
        auto taking = take_host_change(sync, state);
        Result<void> taken = co_await std::move(taking);
        if (!taken) co_return taken;
    }
    if (!clipboard_sync_active(window_active) || !sync.pending_host_content) co_return Result<void>{};
    auto writing = local_write_job(*sync.pending_host_content, sync.pull_start_sequence, window_active, state, local);
    Result<WriteOutcome> written = co_await std::move(writing);
    if (!written) co_return fail(std::move(written.error()));
    if (*written == WriteOutcome::Skipped) {
        sync.pending_host_content.reset();
        co_return Result<void>{};
    }
    if (*written == WriteOutcome::NotApplicable || !clipboard_sync_active(window_active)) co_return Result<void>{};
    const LocalClipboardWrite wrote = std::move(*sync.pending_host_content);
    sync.pending_host_content.reset();
    sync.last_sequence = local->sequence_number();
    auto reading = local_read_job(window_active, local);
    Result<LocalClipboard> back = co_await std::move(reading);
    if (!back) co_return fail(std::move(back.error()));
    // What the clipboard holds now counts, not what was written.
    const std::optional<LocalClipboardWrite> held = as_item(std::move(*back));
    const LocalClipboardWrite& present = held ? *held : wrote;
    // The host's text here is the last text seen, so the next local copy is compared with it.
    sync.last_text = text_of(present);
    if (clipboard_sync_active(window_active)) sync.last_label = label_of(present);
    log::info(kLog, "clipboard: host \u2192 here ({})", kind_word(wrote));
    co_return Result<void>{};
}

}  // namespace quillmarsh::viewer::clipboard
