#include "exchange/channel_task.hpp"

#include "exchange/greeting.hpp"
#include "exchange/requests.hpp"
#include "exchange_v2/receive.hpp"
#include "quillmarsh/exchange/file_frame.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/runtime/select.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::viewer::exchange {
namespace {

constexpr std::size_t kMostAnnouncedFiles = 1'000;

struct EndSignal {
    std::optional<bool> value;
};
struct ChannelEvent {
    std::optional<rtc::peer_connection::DataChannelMessage> message;
};
struct SweepTick {
    runtime::Instant at;
};

void take_greeting(ExchangeState& state, const Greeting& greeting) {
    state.protocol_version = greeting.version;
    {
        std::lock_guard lock(state.limits_mutex);
        state.limits = greeting.limits;
    }
    state.clipboard_events = greeting.clipboard_events;
    state.ready = true;
    state.ready_notification.notify_waiters();
    state.ready_notification.notify_one();
    publish_transfer_snapshot(state);
}

void take_announcement(ExchangeState& state, const json::Value& message, const runtime::Sender<ClipboardNotice>& notices) {
    std::vector<RemoteFile> files;
    if (const json::Value* listed = message.find("files"); listed != nullptr && listed->as_array() != nullptr) {
        const json::Array& entries = *listed->as_array();
        for (std::size_t i = 0; i < entries.size() && i < kMostAnnouncedFiles; ++i) {
            if (auto file = records::read_remote_file(entries[i])) files.push_back(std::move(*file));
        }
    }
    std::uint64_t revision = 0;
    {
        std::lock_guard lock(state.announcement_mutex);
        revision = ++state.announcement.revision;
        state.announcement.files = std::move(files);
    }
    (void)notices.try_send(ClipboardNotice{.size = unsigned_member(message, "size"),
                                           .digest = string_member(message, "digest"),
                                           .revision = revision});
    publish_transfer_snapshot(state);
}

Result<json::Value> follow_reply(ExchangeState& state, const json::Value& result, FollowUp& follow_up) {
    if (auto* registration = std::get_if<follow_up::OutgoingRegistration>(&follow_up)) {
        if (auto checked = check_transfer_reply(state, result, *registration); !checked) return fail(checked.error());
        return result;
    }
    if (auto* preparation = std::get_if<follow_up::IncomingPreparation>(&follow_up)) {
        if (auto prepared = exchange_v2::prepare_file_receive(state, result, std::move(preparation->plan)); !prepared) {
            const json::Value* transfer = result.find("transfer");
            send_exchange_message(state, cancel_message(transfer != nullptr ? *transfer : json::Value()));
            return fail(prepared.error());
        }
        return result;
    }
    return result;
}

void take_reply(ExchangeState& state, std::uint64_t id, const json::Value& message) {
    std::optional<PendingRequest> pending;
    {
        std::lock_guard lock(state.pending_mutex);
        if (auto found = state.pending.find(id); found != state.pending.end()) {
            pending = std::move(found->second);
            state.pending.erase(found);
        }
    }
    const json::Value* result = message.find("result");
    const json::Value no_result;
    const json::Value& value = result != nullptr ? *result : no_result;
    if (!pending) {
        // Nobody waits for it: the host drops the transfer it started.
        if (auto transfer = unsigned_member(value, "transfer")) send_exchange_message(state, cancel_message(*transfer));
        return;
    }
    const json::Value* ok = message.find("ok");
    std::optional<Error> refused;
    if (ok == nullptr || ok->as_bool() == nullptr || !*ok->as_bool()) {
        refused.emplace(string_member(message, "error").value_or(std::string(kTransferFailed)));
    }
    Result<json::Value> outcome = reply_result(refused, message);
    if (outcome) outcome = follow_reply(state, *outcome, pending->follow_up);
    (void)std::move(pending->reply).send(std::move(outcome));
}

void transfer_done(ExchangeState& state, std::uint32_t id, const json::Value& message) {
    std::optional<exchange_v2::IncomingTransfer> transfer;
    {
        std::lock_guard lock(state.incoming_mutex);
        if (auto found = state.incoming.find(id); found != state.incoming.end()) {
            transfer = std::move(found->second);
            state.incoming.erase(found);
        }
    }
    if (!transfer) return;
    Result<exchange_v2::ReceivedItem> item =
        exchange_v2::receive_file_v2(*transfer, string_member(message, "sha256").value_or(std::string()));
    if (item) {
        update_transfer_progress(state, id, std::nullopt, "done", std::nullopt);
    } else {
        update_transfer_progress(state, id, std::nullopt, "error", item.error().message());
        send_exchange_message(state, cancel_message(id));
    }
    if (transfer->size == 0) send_exchange_message(state, ack_message(id, 0));
    if (transfer->completion) (void)std::move(*transfer->completion).send(std::move(item));
    transfer->completion.reset();
}

void take_transfer_event(ExchangeState& state, const json::Value& message) {
    const std::optional<std::uint64_t> transfer = unsigned_member(message, "transfer");
    if (!transfer || *transfer > 0xFFFF'FFFFu) return;
    const auto id = static_cast<std::uint32_t>(*transfer);
    const std::optional<std::string> event = string_member(message, "event");
    if (event == "ack") {
        std::lock_guard lock(state.outgoing_mutex);
        auto found = state.outgoing.find(id);
        const std::optional<std::uint64_t> offset = unsigned_member(message, "offset");
        if (found == state.outgoing.end() || !offset) return;
        OutgoingTransfer& record = *found->second;
        if (record.acknowledged.load() <= *offset && *offset <= record.sent.load()) record.acknowledged = *offset;
        return;
    }
    if (event == "done") return transfer_done(state, id, message);
    if (string_member(message, "op") == "cancel") {
        const std::string reason = string_member(message, "error").value_or(std::string(kCancelled));
        {
            std::lock_guard lock(state.outgoing_mutex);
            if (auto found = state.outgoing.find(id); found != state.outgoing.end()) found->second->set_stop(reason);
        }
        fail_transfer(state, id, reason);
    }
}

// One message, handled to its end before the next event is taken.
void handle_exchange_text(ExchangeState& state, std::string_view text, const runtime::Sender<ClipboardNotice>& notices) {
    auto parsed = json::parse(text);
    if (!parsed || parsed->as_object() == nullptr || state.closed.load()) return;
    const json::Value& message = *parsed;
    if (auto greeting = read_greeting(message)) return take_greeting(state, *greeting);
    if (string_member(message, "event") == "clipboard-changed") return take_announcement(state, message, notices);
    if (auto id = unsigned_member(message, "id")) return take_reply(state, *id, message);
    take_transfer_event(state, message);
}

void handle_exchange_binary(ExchangeState& state, std::span<const std::uint8_t> message) {
    const std::optional<std::uint32_t> id = quillmarsh::exchange::frame_transfer(message);
    if (!id || state.closed.load()) return;
    std::optional<Result<exchange_v2::FrameTaken>> taken;
    {
        std::lock_guard lock(state.incoming_mutex);
        auto found = state.incoming.find(*id);
        if (found == state.incoming.end()) return;
        taken = exchange_v2::check_frame_order(found->second, message);
    }
    if (!*taken) return cancel_transfer(state, *id, taken->error().message());
    update_transfer_progress(state, *id, (*taken)->received, "active", std::nullopt);
    if ((*taken)->ack_due) send_exchange_message(state, ack_message(*id, (*taken)->received));
}

void sweep_stale_transfers(ExchangeState& state) {
    const runtime::Instant now = runtime::now();
    std::vector<std::uint32_t> stale;
    {
        std::lock_guard lock(state.incoming_mutex);
        for (const auto& [id, transfer] : state.incoming) {
            if (now - transfer.last_activity >= kSilentTransferLimit) stale.push_back(id);
        }
    }
    for (std::uint32_t id : stale) cancel_transfer(state, id, kTimedOut);
}

}  // namespace

runtime::awaitable<void> run_exchange_channel(std::shared_ptr<Channel> channel, std::shared_ptr<ExchangeState> state,
                                              runtime::Sender<ClipboardNotice> notices) {
    runtime::Interval sweep(std::chrono::seconds(1), runtime::MissedTicks::Skip);
    ExchangeEnd end(*state);
    for (;;) {
        if (end.ended()) break;
        auto next = co_await runtime::select_in_order(runtime::as<EndSignal>(end.changed()),
                                                      runtime::as<ChannelEvent>(channel->read()),
                                                      runtime::as<SweepTick>(sweep.tick()));
        if (std::holds_alternative<EndSignal>(next)) break;
        if (std::holds_alternative<SweepTick>(next)) {
            sweep_stale_transfers(*state);
            continue;
        }
        std::optional<rtc::peer_connection::DataChannelMessage> message = std::get<ChannelEvent>(std::move(next)).message;
        if (!message) break;
        if (message->is_string) {
            const std::string_view text(reinterpret_cast<const char*>(message->data.data()), message->data.size());
            handle_exchange_text(*state, text, notices);
        } else {
            handle_exchange_binary(*state, message->data);
        }
    }
    end_exchange(*state);
}

}  // namespace quillmarsh::viewer::exchange
