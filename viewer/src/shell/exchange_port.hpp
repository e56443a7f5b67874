#pragma once

// The exchange operations the shell's transfer jobs call, and this device's clipboard.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bridge/page_checks.hpp"
#include "bridge/to_ui.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/json/value.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::viewer::shell {

// Text or PNG bytes.
using ClipboardContent = bridge::DecodedClipboard;
using CancelSwitch = std::shared_ptr<std::atomic<bool>>;

struct ExchangeSnapshot {
    bool available = false;
    bool sync_supported = false;
    std::vector<bridge::TransferProgress> transfers;
    std::uint64_t clipboard_revision = 0;
    std::vector<bridge::RemoteFile> offered;
    std::uint64_t batch = 0;  // the host's clipboard offer the files belong to
};

// What this device's clipboard holds for the paste shortcut.
struct LocalClipboard {
    std::vector<std::string> files;
    std::optional<ClipboardContent> content;
};

class ShellExchange {
public:
    virtual ~ShellExchange() = default;
    // Ready and speaking the second protocol.
    virtual bool transfer_available() const = 0;
    virtual ExchangeSnapshot snapshot() const = 0;
    // Held while one transfer runs; released when the guard is dropped.
    virtual runtime::awaitable<std::shared_ptr<void>> lock_transfers() = 0;
    // The host copies its selection to its clipboard; takes the transfer lock itself.
    virtual runtime::awaitable<Result<json::Value>> request_copy_selection() = 0;
    virtual runtime::awaitable<Result<ClipboardContent>> pull_remote_clipboard() = 0;
    virtual runtime::awaitable<Result<void>> paste_clipboard_on_host(ClipboardContent content) = 0;
    // The names the host saved the files under.
    virtual runtime::awaitable<Result<std::vector<std::string>>> send_files(std::vector<std::string> files, bool paste,
                                                                            CancelSwitch cancel) = 0;
    // With the transfer lock held: the saved file's path, or none for a reply that is not a file.
    virtual runtime::awaitable<Result<std::optional<std::string>>> pull_clipboard_item(std::uint64_t index,
                                                                                       bridge::RemoteFile entry) = 0;
    virtual runtime::awaitable<void> cancel_transfer(std::uint32_t id, std::string reason) = 0;
    virtual std::vector<std::uint32_t> running_transfers() const = 0;
    // The exchange's name, count, size and batch rules; the first failure.
    virtual Result<void> check_send_limits(const std::vector<bridge::RemoteFile>& files, std::uint64_t max_per_file,
                                           std::uint64_t max_per_batch, std::uint64_t max_files) const = 0;

    // This device's side, called from blocking jobs.
    virtual Result<LocalClipboard> read_local_clipboard() = 0;
    virtual Result<std::vector<std::uint8_t>> convert_clipboard_image(const std::string& path) = 0;
    virtual Result<void> write_local_clipboard(const ClipboardContent& content) = 0;
};

}  // namespace quillmarsh::viewer::shell
