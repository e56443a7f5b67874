#pragma once

// Automatic clipboard sync of one session: a pass after every 250 ms tick, host announcement and
// window activation, while the setting is on and the window is active.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "clipboard/clipboard_change.hpp"
#include "clipboard/local_clipboard.hpp"
#include "exchange/exchange_state.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "quillmarsh/runtime/watch.hpp"

namespace quillmarsh::viewer::clipboard {

inline constexpr auto kGreetingWait = std::chrono::seconds(20);
inline constexpr auto kPassEvery = std::chrono::milliseconds(250);

struct SyncState {
    std::optional<std::uint32_t> last_sequence;
    // The text of the last local change recorded, kept in step with what the host wrote here.
    std::optional<std::string> last_text;
    // The recorded local change the pass has still to act on.
    std::optional<ClipboardChange> pending_change;
    std::optional<std::uint32_t> pull_start_sequence;
    std::optional<exchange::ClipboardNotice> pending_host_change;
    // The host's pulled content still to be written here; a recorded local change drops it.
    std::optional<LocalClipboardWrite> pending_host_content;
    std::optional<std::string> last_label;
    std::optional<std::string> known_host_digest;
    std::uint64_t last_revision = 0;
    std::set<std::string> reported_errors;
};

// Records the host's newest announcement unless it is a repeat.
void note_host_clipboard(SyncState& sync, const exchange::ClipboardNotice& notice);

runtime::awaitable<void> clipboard_sync_task(std::shared_ptr<exchange::ExchangeState> state,
                                             runtime::Receiver<exchange::ClipboardNotice> notices,
                                             std::shared_ptr<LocalClipboardAccess> local);
runtime::awaitable<void> clipboard_sync_loop(std::shared_ptr<exchange::ExchangeState> state,
                                             runtime::Receiver<exchange::ClipboardNotice>& notices,
                                             std::shared_ptr<LocalClipboardAccess> local);

}  // namespace quillmarsh::viewer::clipboard
