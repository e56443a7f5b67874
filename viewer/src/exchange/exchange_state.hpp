#pragma once

// The viewer's exchange of one session: what the channel task, the clipboard sync, the shell's tasks
// and every transfer share, and its end.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "exchange_v2/incoming_transfer.hpp"
#include "ports/session.hpp"
#include "quillmarsh/exchange/limits.hpp"
#include "quillmarsh/json/value.hpp"
#include "quillmarsh/records/remote_file.hpp"
#include "quillmarsh/rtc/peer_connection/data_channel.hpp"
#include "quillmarsh/runtime/mutex.hpp"
#include "quillmarsh/runtime/notify.hpp"
#include "quillmarsh/runtime/oneshot.hpp"
#include "quillmarsh/runtime/queue.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "quillmarsh/runtime/watch.hpp"

namespace quillmarsh::viewer::exchange {

using ports::TransferProgress;
using ports::TransferSnapshot;
using records::RemoteFile;
using Channel = rtc::peer_connection::DataChannel;

// The host's second-protocol limits, as its greeting gave them.
struct HostLimits {
    std::uint64_t file_limit = quillmarsh::exchange::kFileLimit;
    std::uint64_t batch_limit = quillmarsh::exchange::kBatchLimit;
    std::uint64_t batch_files = quillmarsh::exchange::kBatchFiles;
    std::uint64_t text_limit = quillmarsh::exchange::kTextLimit;
    std::uint64_t image_limit = quillmarsh::exchange::kImageLimit;
    friend bool operator==(const HostLimits&, const HostLimits&) = default;
};

// What the channel task forwards to the clipboard sync for each host announcement.
struct ClipboardNotice {
    std::optional<std::uint64_t> size;
    std::optional<std::string> digest;
    std::uint64_t revision = 0;
};

// One transfer from the viewer to the host, shared between its sender and the state.
class OutgoingTransfer {
public:
    void set_stop(std::string text) {
        std::lock_guard lock(mutex_);
        stop_ = std::move(text);
    }
    std::optional<std::string> stop() const {
        std::lock_guard lock(mutex_);
        return stop_;
    }
    std::atomic<std::uint64_t> acknowledged{0};
    std::atomic<std::uint64_t> sent{0};

private:
    mutable std::mutex mutex_;
    std::optional<std::string> stop_;
};

// The labels that keep a clipboard change from travelling back.
struct EchoMemory {
    std::optional<std::uint64_t> pulled_revision;
    std::optional<std::string> first_label;   // the last item sent to the host
    std::optional<std::string> second_label;  // the last item received from it
};

namespace follow_up {
struct Plain {};
struct OutgoingRegistration {
    std::string name;
    std::uint64_t size = 0;
    std::shared_ptr<OutgoingTransfer> record;
};
struct IncomingPreparation {
    exchange_v2::ReceivePlan plan;
};
}  // namespace follow_up
using FollowUp = std::variant<follow_up::Plain, follow_up::OutgoingRegistration, follow_up::IncomingPreparation>;

struct PendingRequest {
    runtime::OneShotSender<Result<json::Value>> reply;
    FollowUp follow_up;
};

struct Announcement {
    std::uint64_t revision = 0;
    std::vector<RemoteFile> files;
};

struct ExchangeState {
    explicit ExchangeState(std::shared_ptr<Channel> channel);

    std::shared_ptr<Channel> channel;
    runtime::WatchSender<bool> end_signal;
    std::atomic<std::uint64_t> request_counter{0};
    std::mutex pending_mutex;
    std::map<std::uint64_t, PendingRequest> pending;
    std::atomic<std::uint64_t> protocol_version{1};
    std::atomic<std::uint64_t> end_counter{0};
    mutable std::mutex limits_mutex;
    HostLimits limits;
    std::mutex outgoing_mutex;
    std::map<std::uint32_t, std::shared_ptr<OutgoingTransfer>> outgoing;
    std::mutex incoming_mutex;
    std::map<std::uint32_t, exchange_v2::IncomingTransfer> incoming;
    std::mutex progress_mutex;
    std::vector<TransferProgress> progress;
    std::mutex subscriber_mutex;
    std::optional<runtime::Sender<TransferSnapshot>> subscriber;
    std::mutex announcement_mutex;
    Announcement announcement;
    std::mutex echo_mutex;
    EchoMemory echo;
    runtime::Notify ready_notification;
    runtime::Mutex transfer_lock;
    std::atomic<bool> closed{false};
    std::atomic<bool> ready{false};
    std::atomic<bool> clipboard_events{false};

    HostLimits host_limits() const {
        std::lock_guard lock(limits_mutex);
        return limits;
    }
    bool available() const { return ready.load() && !closed.load(); }
};

// Builds the state and starts the channel task, detached.
std::shared_ptr<ExchangeState> create_exchange_state(std::shared_ptr<Channel> channel,
                                                     runtime::Sender<ClipboardNotice> notices);

// Ends the exchange once: every waiting request and transfer fails with "Session ended".
void end_exchange(ExchangeState& state);

// A waiter on the end signal; make it before the wait that must not miss the end.
class ExchangeEnd {
public:
    explicit ExchangeEnd(const ExchangeState& state) : receiver_(state.end_signal.subscribe()) {}
    bool ended() { return receiver_.borrow(); }
    // Ready once the end signal changed after this waiter was made.
    auto changed() { return receiver_.changed(); }

private:
    runtime::WatchReceiver<bool> receiver_;
};

struct SnapshotSubscription;

// One branch of a select over a subscription: a pushed snapshot, else a fresh one on each tick.
struct SnapshotPoller {
    using value_type = TransferSnapshot;
    SnapshotSubscription* subscription;
    std::optional<TransferSnapshot> poll(runtime::detail::WaitNode& node) const;
    void disarm(runtime::detail::WaitNode& node) const;
};

// The subscription the session reads: pushed snapshots, and a 200 ms tick for fresh ones.
struct SnapshotSubscription {
    runtime::Interval tick;
    std::shared_ptr<ExchangeState> state;
    runtime::Receiver<TransferSnapshot> snapshots;
    // The queue's own place among its waiters (the tick uses the select's).
    std::unique_ptr<runtime::detail::WaitNode> queue_node = std::make_unique<runtime::detail::WaitNode>();
    bool queue_ended = false;

    runtime::Source<SnapshotPoller> next() { return runtime::Source(SnapshotPoller{this}); }
};
SnapshotSubscription subscribe_transfer_snapshots(std::shared_ptr<ExchangeState> state);

// The transfers, revision and files; the caller adds the two flags.
TransferSnapshot transfer_snapshot(ExchangeState& state);
// The whole snapshot with both flags.
TransferSnapshot full_transfer_snapshot(ExchangeState& state);
void publish_transfer_snapshot(ExchangeState& state);

}  // namespace quillmarsh::viewer::exchange
