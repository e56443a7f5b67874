#include "exchange_v2/clipboard_send.hpp"

#include "exchange_v2/upload.hpp"
#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/exchange/limits.hpp"
#include "quillmarsh/exchange/uuid_text.hpp"

namespace quillmarsh::viewer::exchange_v2 {
namespace {

namespace limits = quillmarsh::exchange;
using exchange::ClipboardKind;
using exchange::ExchangeState;

json::Value op(std::string_view name) {
    json::Value request;
    request.set("op", name);
    return request;
}

runtime::awaitable<Result<void>> send_v1_image(std::shared_ptr<ExchangeState> state, const ClipboardItem& item, bool paste) {
    json::Value start = op("clipboard-image-start");
    start.set("size", std::uint64_t{item.bytes.size()});
    auto starting = exchange::exchange_request(state, std::move(start));
    Result<json::Value> outcome = co_await std::move(starting);
    for (std::size_t offset = 0; outcome && offset < item.bytes.size(); offset += limits::kV1ChunkLimit) {
        const std::size_t length = std::min<std::size_t>(limits::kV1ChunkLimit, item.bytes.size() - offset);
        const runtime::Instant began = runtime::now();
        json::Value chunk = op("clipboard-image-chunk");
        chunk.set("offset", std::uint64_t{offset});
        chunk.set("data", base64::encode(std::span(item.bytes).subspan(offset, length)));
        auto sending = exchange::exchange_request(state, std::move(chunk));
        outcome = co_await std::move(sending);
        if (!outcome) break;
        co_await exchange::pace_transfer(began, length);
    }
    if (outcome) {
        json::Value end = op("clipboard-image-end");
        end.set("sha256", exchange::sha256_hex(item.bytes));
        end.set("paste", paste);
        auto ending = exchange::exchange_request(state, std::move(end));
        outcome = co_await std::move(ending);
    }
    if (outcome) co_return Result<void>{};
    auto cancelling = exchange::exchange_request(state, op("cancel"));
    (void)co_await std::move(cancelling);
    co_return fail(std::move(outcome.error()));
}

runtime::awaitable<Result<void>> send_v2(std::shared_ptr<ExchangeState> state, const ClipboardItem& item, bool paste) {
    const bool text = item.kind == ClipboardKind::Text;
    const std::string batch = limits::random_uuid_v4();
    const exchange::CancelFlag never{false};
    auto running = run_transfer(state, never, text ? "text" : "image", text ? "Clipboard text" : "Clipboard image",
                                item.bytes.size(), batch, paste, item.bytes);
    Result<std::string> sent = co_await std::move(running);
    json::Value end = op("batch-end");
    end.set("batch", batch);
    auto ending = exchange::exchange_request(state, std::move(end));
    (void)co_await std::move(ending);
    if (!sent) co_return fail(std::move(sent.error()));
    co_return Result<void>{};
}

}  // namespace

runtime::awaitable<Result<void>> paste_clipboard_on_host(std::shared_ptr<ExchangeState> state, ClipboardItem item, bool paste) {
    auto guard = co_await state->transfer_lock.lock();
    std::optional<std::string> kept;
    {
        std::lock_guard lock(state->echo_mutex);
        kept = std::exchange(state->echo.first_label, exchange::clipboard_kind_label(item.kind, item.bytes));
    }
    auto sending = send_clipboard_content(state, item, paste);
    Result<void> sent = co_await std::move(sending);
    if (!sent) {
        std::lock_guard lock(state->echo_mutex);
        state->echo.first_label = std::move(kept);
    }
    co_return sent;
}

runtime::awaitable<Result<void>> send_clipboard_content(std::shared_ptr<ExchangeState> state, const ClipboardItem& item,
                                                        bool paste) {
    const std::uint64_t size = item.bytes.size();
    const bool text = item.kind == ClipboardKind::Text;
    if (state->protocol_version.load() == 2) {
        const exchange::HostLimits host = state->host_limits();
        if (text && size > host.text_limit) co_return fail("Clipboard text is limited to 4 MB.");
        if (!text && (size == 0 || size > host.image_limit)) co_return fail("Clipboard images must be PNG and at most 64 MB.");
        auto sending = send_v2(state, item, paste);
        co_return co_await std::move(sending);
    }
    if (text) {
        if (size > limits::kV1TextLimit) co_return fail("Clipboard text is limited to 32 KB. Send a text file for larger content.");
        json::Value write = op("clipboard-write");
        write.set("text", base64::encode(item.bytes));
        write.set("paste", paste);
        auto writing = exchange::exchange_request(state, std::move(write));
        Result<json::Value> written = co_await std::move(writing);
        if (!written) co_return fail(std::move(written.error()));
        co_return Result<void>{};
    }
    if (size == 0 || size > limits::kV1ImageLimit) co_return fail("Clipboard images must be PNG and at most 8 MB.");
    auto sending = send_v1_image(state, item, paste);
    co_return co_await std::move(sending);
}

runtime::awaitable<Result<std::string>> run_transfer(std::shared_ptr<ExchangeState> state, const exchange::CancelFlag& cancel,
                                                     std::string kind, std::string name, std::uint64_t size, std::string batch,
                                                     bool paste, std::span<const std::uint8_t> bytes) {
    if (cancel.load()) co_return fail(std::string(exchange::kCancelled));
    json::Value start = op("send-start");
    start.set("kind", kind);
    start.set("name", name);
    start.set("size", size);
    start.set("batch", batch);
    start.set("paste", paste);
    MemorySource source(bytes);
    auto sending = send_transfer_item(state, cancel, std::move(start), source, name);
    co_return co_await std::move(sending);
}

}  // namespace quillmarsh::viewer::exchange_v2
