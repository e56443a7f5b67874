#pragma once

// The host's end of one `exchange` channel: both protocol versions, from the greeting to the channel's end.

#include <filesystem>
#include <functional>
#include <memory>

#include "clipboard_watch/last_clipboard_write.hpp"
#include "exchange/received_file.hpp"
#include "exchange/temporary_folder.hpp"
#include "exchange_v2/file_sender.hpp"
#include "input/input_service.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/platform/clipboard.hpp"
#include "quillmarsh/rtc/peer_connection/data_channel.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::host::exchange {

struct ExchangeChannelInputs {
    std::shared_ptr<rtc::peer_connection::DataChannel> channel;
    std::shared_ptr<input::InputService> input;
    // Where received files go; tests point both elsewhere.
    std::function<Result<std::filesystem::path>()> downloads = locate_download_folder;
    std::function<Result<std::filesystem::path>()> clipboard_items = clipboard_items_folder;
    // The process's clipboard, which the announcer watches and pasted files are written to; none: no
    // announcements. Opened on the blocking pool.
    std::function<std::shared_ptr<platform::Clipboard>()> clipboard = platform::process_clipboard;
    clipboard_watch::LastClipboardWrite* last_write = &clipboard_watch::last_clipboard_write();
    // The session's path rate limit in kbit/s, which paces downloads; none: unlimited.
    exchange_v2::PathRateLimit path_rate_limit;
};

// Reads the channel until it closes; every held transfer and temporary file goes with it.
runtime::awaitable<void> exchange_channel_task(ExchangeChannelInputs inputs);

}  // namespace quillmarsh::host::exchange
