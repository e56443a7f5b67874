#pragma once

// One pass of the clipboard sync: a local change to the host, then the host's announced change here.

#include <memory>

#include "clipboard/sync_loop.hpp"

namespace quillmarsh::viewer::clipboard {

runtime::awaitable<Result<void>> exchange_clipboard_change(SyncState& sync, std::shared_ptr<LocalClipboardAccess> local,
                                                           runtime::WatchReceiver<bool>& window_active, bool activated,
                                                           std::shared_ptr<exchange::ExchangeState> state);

}  // namespace quillmarsh::viewer::clipboard
