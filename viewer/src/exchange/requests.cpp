#include "exchange/requests.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "quillmarsh/common/ascii.hpp"
#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/json/write.hpp"
#include "quillmarsh/runtime/select.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::viewer::exchange {
namespace {

constexpr std::uint64_t kSpeedFloorBytes = 1'048'576;

Result<void> send_text(ExchangeState& state, const json::Value& message) {
    return state.channel->send_text(json::to_text(message));
}

void drop_pending(ExchangeState& state, std::uint64_t id) {
    std::optional<PendingRequest> taken;
    {
        std::lock_guard lock(state.pending_mutex);
        auto found = state.pending.find(id);
        if (found == state.pending.end()) return;
        taken = std::move(found->second);
        state.pending.erase(found);
    }
}

}  // namespace

std::optional<std::uint64_t> unsigned_member(const json::Value& object, std::string_view name) {
    const json::Value* member = object.find(name);
    if (member == nullptr || member->as_unsigned() == nullptr) return std::nullopt;
    return *member->as_unsigned();
}

std::optional<std::string> string_member(const json::Value& object, std::string_view name) {
    const json::Value* member = object.find(name);
    if (member == nullptr || member->as_string() == nullptr) return std::nullopt;
    return *member->as_string();
}

runtime::awaitable<Result<json::Value>> exchange_request(std::shared_ptr<ExchangeState> state, json::Value request,
                                                         FollowUp follow_up) {
    // No greeting, or the exchange has ended: nothing is sent, and the text is the same for both.
    if (!state->available()) co_return fail(std::string(kUpdateHost));
    const std::uint64_t id = state->request_counter.fetch_add(1) + 1;
    request.set("id", id);
    auto [reply_tx, reply_rx] = runtime::oneshot<Result<json::Value>>();
    {
        std::lock_guard lock(state->pending_mutex);
        if (state->closed.load()) co_return fail(std::string(kSessionEnded));
        state->pending.emplace(id, PendingRequest{.reply = std::move(reply_tx), .follow_up = std::move(follow_up)});
    }
    if (auto sent = send_text(*state, request); !sent) {
        drop_pending(*state, id);
        end_exchange(*state);
        co_return fail(fmt::format("exchange send failed: {}", sent.error().message()));
    }
    auto outcome = co_await runtime::select_in_order(reply_rx.recv(), runtime::sleep(kReplyLimit));
    if (std::holds_alternative<runtime::Elapsed>(outcome)) {
        drop_pending(*state, id);
        co_return fail(std::string(kTimedOut));
    }
    auto reply = std::get<std::optional<Result<json::Value>>>(std::move(outcome));
    if (!reply) co_return fail(std::string(kSessionEnded));
    co_return std::move(*reply);
}

void send_exchange_message(ExchangeState& state, const json::Value& message) {
    if (state.closed.load()) return;
    (void)send_text(state, message);
}

json::Value cancel_message(json::Value transfer) {
    json::Value message;
    message.set("op", "cancel");
    message.set("transfer", std::move(transfer));
    return message;
}

json::Value ack_message(std::uint32_t transfer, std::uint64_t offset) {
    json::Value message;
    message.set("event", "ack");
    message.set("transfer", transfer);
    message.set("offset", offset);
    return message;
}

runtime::awaitable<void> pace_transfer(runtime::Instant start, std::uint64_t bytes) {
    const auto target = std::chrono::duration<double>(static_cast<double>(bytes) / kV1BytesPerSecond);
    const runtime::Instant due = start + std::chrono::duration_cast<runtime::Duration>(target);
    if (runtime::now() >= due) co_return;
    co_await runtime::sleep_until(due);
}

void cancel_transfer(ExchangeState& state, std::uint32_t transfer, std::string_view reason) {
    {
        std::lock_guard lock(state.outgoing_mutex);
        if (auto found = state.outgoing.find(transfer); found != state.outgoing.end()) found->second->set_stop(std::string(reason));
    }
    fail_transfer(state, transfer, reason);
    send_exchange_message(state, cancel_message(transfer));
}

void fail_transfer(ExchangeState& state, std::uint32_t transfer, std::string_view reason) {
    std::optional<exchange_v2::IncomingTransfer> removed;
    {
        std::lock_guard lock(state.incoming_mutex);
        if (auto found = state.incoming.find(transfer); found != state.incoming.end()) {
            removed = std::move(found->second);
            state.incoming.erase(found);
        }
    }
    if (removed && removed->completion) {
        std::move(*removed->completion).send(fail(std::string(reason)));
        removed->completion.reset();
    }
    removed.reset();  // its temporary file goes
    update_transfer_progress(state, transfer, std::nullopt, failed_state(reason), std::string(reason));
}

std::string_view failed_state(std::string_view reason) { return reason == kCancelled ? "cancelled" : "error"; }

Result<void> check_transfer_reply(ExchangeState& state, const json::Value& result,
                                  const follow_up::OutgoingRegistration& registration) {
    const std::optional<std::uint64_t> transfer = unsigned_member(result, "transfer");
    if (!transfer || *transfer == 0 || *transfer > 0xFFFF'FFFFu) return fail(std::string(kInvalidTransferReply));
    const auto id = static_cast<std::uint32_t>(*transfer);
    {
        std::lock_guard lock(state.outgoing_mutex);
        if (state.outgoing.contains(id)) return fail(std::string(kInvalidTransferReply));
    }
    {
        std::lock_guard lock(state.incoming_mutex);
        if (state.incoming.contains(id)) return fail(std::string(kInvalidTransferReply));
    }
    {
        std::lock_guard lock(state.outgoing_mutex);
        if (state.closed.load()) return fail(std::string(kSessionEnded));
        state.outgoing[id] = registration.record;
    }
    add_transfer_progress(state, id, registration.name, registration.size, "send");
    return {};
}

Result<json::Value> reply_result(const std::optional<Error>& error, const json::Value& reply) {
    if (error) return std::unexpected(*error);
    const json::Value* result = reply.find("result");
    return result != nullptr ? *result : json::Value();
}

void add_transfer_progress(ExchangeState& state, std::uint32_t id, std::string name, std::uint64_t size,
                           std::string_view direction) {
    {
        std::lock_guard lock(state.progress_mutex);
        if (state.closed.load()) return;
        if (state.progress.size() >= 20) {
            auto finished = std::find_if(state.progress.begin(), state.progress.end(),
                                         [](const TransferProgress& entry) { return entry.state != "active"; });
            if (finished != state.progress.end()) state.progress.erase(finished);
        }
        state.progress.push_back(TransferProgress{.name = std::move(name),
                                                  .started = runtime::now(),
                                                  .direction = std::string(direction),
                                                  .state = "active",
                                                  .size = size,
                                                  .id = id});
    }
    publish_transfer_snapshot(state);
}

double transfer_speed(std::uint64_t bytes, runtime::Instant started, runtime::Instant now) {
    if (bytes < kSpeedFloorBytes) return 0;
    const double seconds = std::max(std::chrono::duration<double>(now - started).count(), std::ldexp(1.0, -52));
    return static_cast<double>(bytes) / seconds;
}

void update_transfer_progress(ExchangeState& state, std::uint32_t id, std::optional<std::uint64_t> bytes,
                              std::string_view state_text, std::optional<std::string> error) {
    bool changed = false;
    {
        std::lock_guard lock(state.progress_mutex);
        auto entry = std::find_if(state.progress.begin(), state.progress.end(),
                                  [id](const TransferProgress& e) { return e.id == id; });
        if (entry == state.progress.end()) return;
        if (bytes) entry->bytes = *bytes;
        if (entry->state == "active") entry->speed = transfer_speed(entry->bytes, entry->started, runtime::now());
        changed = entry->state != state_text;
        entry->state = std::string(state_text);
        entry->error = std::move(error);
    }
    if (changed) publish_transfer_snapshot(state);
}

Result<void> outgoing_transfer_stop(const OutgoingTransfer& record, const CancelFlag& cancel) {
    if (auto stop = record.stop()) return fail(std::move(*stop));
    if (cancel.load()) return fail(std::string(kCancelled));
    return {};
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) { return crypto::hex(crypto::sha256(bytes)); }

std::string clipboard_kind_label(ClipboardKind kind, std::span<const std::uint8_t> bytes) {
    return (kind == ClipboardKind::Image ? "image:" : "text:") + sha256_hex(bytes);
}

bool is_size_limit_error(const ExchangeState& state, const Error& error) {
    if (state.protocol_version.load() != 2) return false;
    const std::string text = ascii::lowercase(error.message());
    for (std::string_view needle : {"32 kb", "8 mb", "too large", "exceeds"}) {
        if (text.find(needle) != std::string::npos) return true;
    }
    return false;
}

bool matches_recent_label(bool enabled, ExchangeState& state, std::string_view label) {
    if (!enabled) return false;
    std::lock_guard lock(state.echo_mutex);
    return state.echo.first_label == label || state.echo.second_label == label;
}

}  // namespace quillmarsh::viewer::exchange
