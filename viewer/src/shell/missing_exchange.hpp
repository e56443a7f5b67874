#pragma once

// The exchange of a session that has none: never available, no transfers, and every operation fails
// as it does for a host without an exchange.

#include <string_view>

#include "exchange/requests.hpp"
#include "shell/exchange_port.hpp"

namespace quillmarsh::viewer::shell {

// Also what the shell says when a session's exchange cannot transfer.
inline constexpr std::string_view kExchangeMissing = exchange::kUpdateHost;

class MissingExchange final : public ShellExchange {
public:
    bool transfer_available() const override { return false; }
    ExchangeSnapshot snapshot() const override { return {}; }
    runtime::awaitable<std::shared_ptr<void>> lock_transfers() override;
    runtime::awaitable<Result<json::Value>> request_copy_selection() override;
    runtime::awaitable<Result<ClipboardContent>> pull_remote_clipboard() override;
    runtime::awaitable<Result<void>> paste_clipboard_on_host(ClipboardContent content) override;
    runtime::awaitable<Result<std::vector<std::string>>> send_files(std::vector<std::string> files, bool paste,
                                                                    CancelSwitch cancel) override;
    runtime::awaitable<Result<std::optional<std::string>>> pull_clipboard_item(std::uint64_t index, bridge::RemoteFile entry) override;
    runtime::awaitable<void> cancel_transfer(std::uint32_t id, std::string reason) override;
    std::vector<std::uint32_t> running_transfers() const override { return {}; }
    Result<void> check_send_limits(const std::vector<bridge::RemoteFile>& files, std::uint64_t max_per_file,
                                   std::uint64_t max_per_batch, std::uint64_t max_files) const override;
    Result<LocalClipboard> read_local_clipboard() override;
    Result<std::vector<std::uint8_t>> convert_clipboard_image(const std::string& path) override;
    Result<void> write_local_clipboard(const ClipboardContent& content) override;
};

}  // namespace quillmarsh::viewer::shell
