#include "exchange/exchange_state.hpp"

#include "exchange/channel_task.hpp"
#include "exchange/requests.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::viewer::exchange {

ExchangeState::ExchangeState(std::shared_ptr<Channel> c)
    : channel(std::move(c)), end_signal(runtime::watch<bool>(false).first) {}

std::shared_ptr<ExchangeState> create_exchange_state(std::shared_ptr<Channel> channel,
                                                     runtime::Sender<ClipboardNotice> notices) {
    auto state = std::make_shared<ExchangeState>(channel);
    runtime::spawn(run_exchange_channel(std::move(channel), state, std::move(notices))).detach();
    return state;
}

void end_exchange(ExchangeState& state) {
    if (state.closed.exchange(true)) return;
    state.ready = false;
    state.end_counter.fetch_add(1);
    std::map<std::uint64_t, PendingRequest> pending;
    {
        std::lock_guard lock(state.pending_mutex);
        pending.swap(state.pending);
    }
    pending.clear();  // every requester sees its slot closed
    std::vector<std::uint32_t> incoming;
    {
        std::lock_guard lock(state.incoming_mutex);
        for (const auto& [id, transfer] : state.incoming) incoming.push_back(id);
    }
    for (std::uint32_t id : incoming) fail_transfer(state, id, kSessionEnded);
    {
        std::lock_guard lock(state.outgoing_mutex);
        for (const auto& [id, record] : state.outgoing) {
            record->set_stop(std::string(kSessionEnded));
            std::lock_guard progress(state.progress_mutex);
            for (auto& entry : state.progress) {
                if (entry.id != id) continue;
                entry.state = "error";
                entry.error = std::string(kSessionEnded);
                break;
            }
        }
    }
    publish_transfer_snapshot(state);
    state.end_signal.send(true);
}

SnapshotSubscription subscribe_transfer_snapshots(std::shared_ptr<ExchangeState> state) {
    auto [sender, receiver] = runtime::unbounded<TransferSnapshot>();
    {
        std::lock_guard lock(state->subscriber_mutex);
        state->subscriber = std::move(sender);  // the earlier sender goes, so its receiver sees the end
    }
    publish_transfer_snapshot(*state);
    return SnapshotSubscription{.tick = runtime::Interval(std::chrono::milliseconds(200), runtime::MissedTicks::Skip),
                                .state = std::move(state),
                                .snapshots = std::move(receiver)};
}

std::optional<TransferSnapshot> SnapshotPoller::poll(runtime::detail::WaitNode& node) const {
    SnapshotSubscription& s = *subscription;
    if (!s.queue_ended) {
        s.queue_node->parker = node.parker;
        if (auto pushed = s.snapshots.recv().poller().poll(*s.queue_node)) {
            if (*pushed) return std::move(**pushed);
            s.queue_ended = true;
        }
    }
    if (runtime::detail::TickPoller{&s.tick}.poll(node)) return full_transfer_snapshot(*s.state);
    return std::nullopt;
}

void SnapshotPoller::disarm(runtime::detail::WaitNode& node) const {
    subscription->snapshots.recv().poller().disarm(*subscription->queue_node);
    runtime::detail::TickPoller{&subscription->tick}.disarm(node);
}

namespace {

TransferSnapshot snapshot_locked(ExchangeState& state) {
    TransferSnapshot snapshot;
    std::lock_guard announcement(state.announcement_mutex);
    {
        std::lock_guard progress(state.progress_mutex);
        snapshot.transfers = state.progress;
    }
    const runtime::Instant now = runtime::now();
    for (auto& entry : snapshot.transfers) {
        if (entry.state == "active") entry.speed = transfer_speed(entry.bytes, entry.started, now);
    }
    snapshot.revision = state.announcement.revision;
    snapshot.files = state.announcement.files;
    return snapshot;
}

}  // namespace

TransferSnapshot transfer_snapshot(ExchangeState& state) { return snapshot_locked(state); }

TransferSnapshot full_transfer_snapshot(ExchangeState& state) {
    TransferSnapshot snapshot = snapshot_locked(state);
    snapshot.available = state.available();
    snapshot.sync_supported = state.clipboard_events.load();
    return snapshot;
}

void publish_transfer_snapshot(ExchangeState& state) {
    std::lock_guard lock(state.subscriber_mutex);
    if (!state.subscriber) return;
    TransferSnapshot snapshot = snapshot_locked(state);
    snapshot.available = state.available();
    snapshot.sync_supported = state.clipboard_events.load();
    (void)state.subscriber->try_send(std::move(snapshot));  // a closed queue keeps the subscriber
}

}  // namespace quillmarsh::viewer::exchange
