#include "exchange/clipboard_pull.hpp"

#include "exchange_v2/receive.hpp"
#include "quillmarsh/cli/utf8.hpp"
#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/exchange/limits.hpp"

namespace quillmarsh::viewer::exchange {
namespace {

constexpr std::uint64_t kMostImageBytes = 67'108'864;

json::Value op(std::string_view name) {
    json::Value request;
    request.set("op", name);
    return request;
}

Result<std::vector<std::uint8_t>> decode_member(const json::Value& result, std::string_view name) {
    return base64::decode(string_member(result, name).value_or(std::string()));
}

runtime::awaitable<Result<PulledItem>> read_v1_image(std::shared_ptr<ExchangeState> state, const json::Value& result,
                                                     bool sync_mode) {
    const std::optional<std::uint64_t> size = unsigned_member(result, "size");
    if (!size) co_return fail("image size");
    const std::optional<std::string> sha256 = string_member(result, "sha256");
    if (!sha256) co_return fail("image hash");
    std::string label = "image:" + *sha256;
    if (matches_recent_label(sync_mode, *state, label)) co_return pulled::Nothing{};
    if (*size < 1 || *size > kMostImageBytes) co_return fail("invalid clipboard image size");
    std::vector<std::uint8_t> png;
    png.reserve(*size);
    while (png.size() < *size) {
        const runtime::Instant began = runtime::now();
        json::Value read = op("clipboard-image-read");
        read.set("offset", std::uint64_t{png.size()});
        auto reading = exchange_request(state, std::move(read));
        Result<json::Value> chunk = co_await std::move(reading);
        if (!chunk) co_return fail(std::move(chunk.error()));
        auto bytes = decode_member(*chunk, "data");
        if (!bytes) co_return fail(std::move(bytes.error()));
        if (bytes->empty() || bytes->size() > quillmarsh::exchange::kV1ChunkLimit || png.size() + bytes->size() > *size) {
            co_return fail("invalid image chunk");
        }
        png.insert(png.end(), bytes->begin(), bytes->end());
        co_await pace_transfer(began, bytes->size());
    }
    if (sha256_hex(png) != *sha256) co_return fail("clipboard image integrity check failed");
    co_return pulled::Image{.png = std::move(png), .label = std::move(label)};
}

Result<PulledItem> read_v1_text(ExchangeState& state, const json::Value& result, bool sync_mode) {
    auto bytes = decode_member(result, "text");
    if (!bytes) return fail(std::move(bytes.error()));
    std::string label = clipboard_kind_label(ClipboardKind::Text, *bytes);
    if (matches_recent_label(sync_mode, state, label)) return pulled::Nothing{};
    std::string text(bytes->begin(), bytes->end());
    if (!cli::is_valid_utf8(text)) return fail(Error("invalid utf-8 sequence").context("clipboard text is not UTF-8"));
    return pulled::Text{.text = std::move(text), .label = std::move(label)};
}

runtime::awaitable<Result<PulledItem>> first_protocol_attempt(std::shared_ptr<ExchangeState> state, bool sync_mode) {
    auto asking = exchange_request(state, op("clipboard-content"));
    Result<json::Value> result = co_await std::move(asking);
    if (!result) co_return fail(std::move(result.error()));
    const std::optional<std::string> mime = string_member(*result, "mime");
    if (mime == "image/png") {
        auto reading = read_v1_image(state, *result, sync_mode);
        co_return co_await std::move(reading);
    }
    if (mime == "text/plain") co_return read_v1_text(*state, *result, sync_mode);
    if (sync_mode) co_return pulled::Nothing{};
    co_return fail(fmt::format("unsupported clipboard type {}", mime ? fmt::format("Some({:?})", *mime) : std::string("None")));
}

runtime::awaitable<Result<PulledItem>> second_protocol_pull(std::shared_ptr<ExchangeState> state, bool sync_mode) {
    auto pulling = exchange_v2::pull_clipboard_item(state, std::nullopt, std::nullopt);
    Result<exchange_v2::ReceivedItem> item = co_await std::move(pulling);
    if (!item) co_return fail(std::move(item.error()));
    if (auto* text = std::get_if<exchange_v2::received::Text>(&*item)) {
        std::string label = clipboard_kind_label(ClipboardKind::Text, crypto::as_bytes(text->text));
        if (matches_recent_label(sync_mode, *state, label)) co_return pulled::Nothing{};
        co_return pulled::Text{.text = std::move(text->text), .label = std::move(label)};
    }
    if (auto* image = std::get_if<exchange_v2::received::Image>(&*item)) {
        std::string label = clipboard_kind_label(ClipboardKind::Image, image->png);
        if (matches_recent_label(sync_mode, *state, label)) co_return pulled::Nothing{};
        co_return pulled::Image{.png = std::move(image->png), .label = std::move(label)};
    }
    co_return fail("Invalid file transfer reply");
}

const std::string* label_of(const PulledItem& item) {
    if (auto* text = std::get_if<pulled::Text>(&item)) return &text->label;
    if (auto* image = std::get_if<pulled::Image>(&item)) return &image->label;
    return nullptr;
}

}  // namespace

runtime::awaitable<Result<PulledItem>> fetch_clipboard_content(std::shared_ptr<ExchangeState> state, bool sync_mode) {
    auto attempting = first_protocol_attempt(state, sync_mode);
    Result<PulledItem> outcome = co_await std::move(attempting);
    // An empty host clipboard has nothing to sync: writing it here would wipe what the user copied.
    if (sync_mode && outcome && std::holds_alternative<pulled::Text>(*outcome) && std::get<pulled::Text>(*outcome).text.empty()) {
        outcome = pulled::Nothing{};
    }
    auto releasing = exchange_request(state, op("clipboard-image-release"));
    (void)co_await std::move(releasing);
    if (!outcome && is_size_limit_error(*state, outcome.error())) {
        auto pulling = second_protocol_pull(state, sync_mode);
        outcome = co_await std::move(pulling);
    }
    if (outcome) {
        if (const std::string* label = label_of(*outcome)) {
            std::lock_guard lock(state->echo_mutex);
            state->echo.second_label = *label;
        }
    }
    co_return outcome;
}

runtime::awaitable<Result<RemoteClipboard>> pull_remote_clipboard(std::shared_ptr<ExchangeState> state) {
    auto guard = co_await state->transfer_lock.lock();
    auto fetching = fetch_clipboard_content(state, false);
    Result<PulledItem> item = co_await std::move(fetching);
    guard.unlock();
    if (!item) co_return fail(std::move(item.error()));
    if (auto* text = std::get_if<pulled::Text>(&*item)) co_return RemoteClipboard(std::move(text->text));
    if (auto* image = std::get_if<pulled::Image>(&*item)) co_return RemoteClipboard(std::move(image->png));
    co_return fail("The remote clipboard has no text or image.");
}

}  // namespace quillmarsh::viewer::exchange
