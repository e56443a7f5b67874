#include "shell/missing_exchange.hpp"

namespace quillmarsh::viewer::shell {
namespace {

Error missing() { return Error(std::string(kExchangeMissing)); }

}  // namespace

// Nothing runs, so there is nothing to hold.
runtime::awaitable<std::shared_ptr<void>> MissingExchange::lock_transfers() { co_return std::make_shared<bool>(true); }

runtime::awaitable<Result<json::Value>> MissingExchange::request_copy_selection() { co_return fail(missing()); }

runtime::awaitable<Result<ClipboardContent>> MissingExchange::pull_remote_clipboard() { co_return fail(missing()); }

runtime::awaitable<Result<void>> MissingExchange::paste_clipboard_on_host(ClipboardContent) { co_return fail(missing()); }

runtime::awaitable<Result<std::vector<std::string>>> MissingExchange::send_files(std::vector<std::string>, bool, CancelSwitch) {
    co_return fail(missing());
}

runtime::awaitable<Result<std::optional<std::string>>> MissingExchange::pull_clipboard_item(std::uint64_t, bridge::RemoteFile) {
    co_return fail(missing());
}

runtime::awaitable<void> MissingExchange::cancel_transfer(std::uint32_t, std::string) { co_return; }

Result<void> MissingExchange::check_send_limits(const std::vector<bridge::RemoteFile>&, std::uint64_t, std::uint64_t,
                                                std::uint64_t) const {
    return fail(missing());
}

Result<LocalClipboard> MissingExchange::read_local_clipboard() { return fail(missing()); }

Result<std::vector<std::uint8_t>> MissingExchange::convert_clipboard_image(const std::string&) { return fail(missing()); }

Result<void> MissingExchange::write_local_clipboard(const ClipboardContent&) { return fail(missing()); }

}  // namespace quillmarsh::viewer::shell
