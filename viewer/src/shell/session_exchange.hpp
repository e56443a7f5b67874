#pragma once

// The shell's exchange over the running session's own: its requests, pulls, sends and snapshot, and
// this device's clipboard for the paste shortcut and copy-here.

#include <memory>
#include <mutex>

#include "clipboard/local_clipboard.hpp"
#include "exchange/exchange_state.hpp"
#include "shell/exchange_port.hpp"

namespace quillmarsh::viewer::shell {

// This device's clipboard, opened on first use and used by one blocking job at a time.
class DeviceClipboard {
public:
    // Fails when there is no display to read or write.
    template <class F>
    auto with(F&& use) -> decltype(use(std::declval<clipboard::SystemClipboard&>())) {
        std::lock_guard held(lock_);
        if (!clipboard_) {
            auto opened = platform::open_x11_clipboard();
            if (!opened) return fail(std::move(opened.error()));
            clipboard_ = std::make_unique<clipboard::SystemClipboard>(std::shared_ptr<platform::Clipboard>(std::move(*opened)));
        }
        return use(*clipboard_);
    }

private:
    std::mutex lock_;
    std::unique_ptr<clipboard::SystemClipboard> clipboard_;
};

class SessionExchange final : public ShellExchange {
public:
    SessionExchange(std::shared_ptr<exchange::ExchangeState> state, std::shared_ptr<DeviceClipboard> device)
        : state_(std::move(state)), device_(std::move(device)) {}

    // Ready, and the host speaks the second protocol.
    bool transfer_available() const override;
    ExchangeSnapshot snapshot() const override;
    runtime::awaitable<std::shared_ptr<void>> lock_transfers() override;
    runtime::awaitable<Result<json::Value>> request_copy_selection() override;
    runtime::awaitable<Result<ClipboardContent>> pull_remote_clipboard() override;
    runtime::awaitable<Result<void>> paste_clipboard_on_host(ClipboardContent content) override;
    runtime::awaitable<Result<std::vector<std::string>>> send_files(std::vector<std::string> files, bool paste,
                                                                    CancelSwitch cancel) override;
    runtime::awaitable<Result<std::optional<std::string>>> pull_clipboard_item(std::uint64_t index, bridge::RemoteFile entry) override;
    runtime::awaitable<void> cancel_transfer(std::uint32_t id, std::string reason) override;
    std::vector<std::uint32_t> running_transfers() const override;
    Result<void> check_send_limits(const std::vector<bridge::RemoteFile>& files, std::uint64_t max_per_file,
                                   std::uint64_t max_per_batch, std::uint64_t max_files) const override;
    Result<LocalClipboard> read_local_clipboard() override;
    Result<std::vector<std::uint8_t>> convert_clipboard_image(const std::string& path) override;
    Result<void> write_local_clipboard(const ClipboardContent& content) override;

private:
    std::shared_ptr<exchange::ExchangeState> state_;
    std::shared_ptr<DeviceClipboard> device_;
};

}  // namespace quillmarsh::viewer::shell
