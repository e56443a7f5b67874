#include "shell/session_exchange.hpp"

#include <limits>

#include "clipboard/clipboard_image.hpp"
#include "exchange/clipboard_pull.hpp"
#include "exchange/send_files.hpp"
#include "exchange_v2/clipboard_send.hpp"
#include "exchange_v2/receive.hpp"

namespace quillmarsh::viewer::shell {
namespace {

bridge::TransferProgress page_progress(const ports::TransferProgress& p) {
    return {.id = p.id, .name = p.name, .size = p.size, .bytes = p.bytes, .speed = p.speed, .direction = p.direction,
            .state = p.state, .error = p.error};
}

}  // namespace

bool SessionExchange::transfer_available() const { return state_->available() && state_->protocol_version.load() >= 2; }

ExchangeSnapshot SessionExchange::snapshot() const {
    const ports::TransferSnapshot taken = exchange::full_transfer_snapshot(*state_);
    ExchangeSnapshot out;
    out.available = transfer_available();
    out.sync_supported = taken.sync_supported;
    for (const auto& p : taken.transfers) out.transfers.push_back(page_progress(p));
    out.clipboard_revision = taken.revision;
    out.batch = taken.revision;
    for (const auto& f : taken.files) out.offered.push_back({f.name, f.size, f.dir});
    return out;
}

runtime::awaitable<std::shared_ptr<void>> SessionExchange::lock_transfers() {
    runtime::Mutex::Guard guard = co_await state_->transfer_lock.lock();
    co_return std::make_shared<runtime::Mutex::Guard>(std::move(guard));
}

runtime::awaitable<Result<json::Value>> SessionExchange::request_copy_selection() {
    runtime::Mutex::Guard guard = co_await state_->transfer_lock.lock();
    json::Value request;
    request.set("op", "copy-selection");
    auto asking = exchange::exchange_request(state_, std::move(request));
    co_return co_await std::move(asking);
}

runtime::awaitable<Result<ClipboardContent>> SessionExchange::pull_remote_clipboard() {
    auto pulling = exchange::pull_remote_clipboard(state_);
    Result<exchange::RemoteClipboard> pulled = co_await std::move(pulling);
    if (!pulled) co_return fail(std::move(pulled.error()));
    if (auto* text = std::get_if<std::string>(&*pulled)) co_return ClipboardContent(std::move(*text));
    co_return ClipboardContent(bridge::PngBytes{std::get<std::vector<std::uint8_t>>(std::move(*pulled))});
}

runtime::awaitable<Result<void>> SessionExchange::paste_clipboard_on_host(ClipboardContent content) {
    exchange_v2::ClipboardItem item;
    if (auto* text = std::get_if<std::string>(&content)) {
        item.bytes.assign(text->begin(), text->end());
    } else {
        item.kind = exchange::ClipboardKind::Image;
        item.bytes = std::move(std::get<bridge::PngBytes>(content).bytes);
    }
    auto pasting = exchange_v2::paste_clipboard_on_host(state_, std::move(item), true);
    co_return co_await std::move(pasting);
}

runtime::awaitable<Result<std::vector<std::string>>> SessionExchange::send_files(std::vector<std::string> files, bool paste,
                                                                                 CancelSwitch cancel) {
    // `cancel` lives in this frame for as long as the send reads it.
    auto sending = exchange::send_files(state_, *cancel, std::move(files), paste);
    co_return co_await std::move(sending);
}

runtime::awaitable<Result<std::optional<std::string>>> SessionExchange::pull_clipboard_item(std::uint64_t index,
                                                                                           bridge::RemoteFile entry) {
    if (index > std::numeric_limits<std::uint32_t>::max()) co_return fail(std::string(exchange_v2::kInvalidFileReply));
    auto pulling = exchange_v2::pull_clipboard_item(state_, static_cast<std::uint32_t>(index),
                                                    records::RemoteFile{std::move(entry.name), entry.size, entry.dir});
    Result<exchange_v2::ReceivedItem> item = co_await std::move(pulling);
    if (!item) co_return fail(std::move(item.error()));
    if (auto* file = std::get_if<exchange_v2::received::File>(&*item)) co_return std::optional<std::string>(file->path.string());
    co_return std::optional<std::string>();
}

runtime::awaitable<void> SessionExchange::cancel_transfer(std::uint32_t id, std::string reason) {
    exchange::cancel_transfer(*state_, id, reason);
    co_return;
}

std::vector<std::uint32_t> SessionExchange::running_transfers() const {
    std::vector<std::uint32_t> ids;
    for (const auto& p : exchange::full_transfer_snapshot(*state_).transfers)
        if (p.state == "active") ids.push_back(p.id);
    return ids;
}

Result<void> SessionExchange::check_send_limits(const std::vector<bridge::RemoteFile>& files, std::uint64_t max_per_file,
                                                std::uint64_t max_per_batch, std::uint64_t max_files) const {
    std::vector<std::pair<std::string, std::uint64_t>> sizes;
    for (const auto& f : files) sizes.emplace_back(f.name, f.size);
    return exchange_v2::check_send_limits(sizes, max_per_file, max_per_batch, max_files);
}

Result<LocalClipboard> SessionExchange::read_local_clipboard() {
    return device_->with([](clipboard::SystemClipboard& system) -> Result<LocalClipboard> {
        auto files = system.read_copied_files();
        if (!files) return fail(std::move(files.error()));
        LocalClipboard out;
        if (!files->empty()) {
            out.files = std::move(*files);
            return out;
        }
        auto read = system.read();
        if (!read) return fail(std::move(read.error()));
        if (auto* text = std::get_if<clipboard::local::Text>(&*read)) out.content = ClipboardContent(std::move(text->text));
        else if (auto* png = std::get_if<clipboard::local::Png>(&*read)) out.content = ClipboardContent(bridge::PngBytes{std::move(png->bytes)});
        return out;
    });
}

Result<std::vector<std::uint8_t>> SessionExchange::convert_clipboard_image(const std::string& path) {
    return clipboard::convert_clipboard_image(path);
}

Result<void> SessionExchange::write_local_clipboard(const ClipboardContent& content) {
    return device_->with([&](clipboard::SystemClipboard& system) -> Result<void> {
        if (const auto* text = std::get_if<std::string>(&content)) return system.write(clipboard::local::Text{*text});
        return system.write(clipboard::local::Png{std::get<bridge::PngBytes>(content).bytes});
    });
}

}  // namespace quillmarsh::viewer::shell
