#pragma once

// The session's side of the file and clipboard exchange, until the exchange lands: no transfers,
// not available, a 200 ms update tick and a clipboard task that only says when it stops.

#include <atomic>
#include <memory>

#include "ports/session.hpp"
#include "quillmarsh/rtc/peer_connection/data_channel.hpp"
#include "quillmarsh/runtime/queue.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::viewer::session {

struct ExchangeState {
    std::shared_ptr<rtc::peer_connection::DataChannel> channel;
    std::atomic<bool> closed{false};
    std::atomic<std::uint64_t> revision{0};
};

std::shared_ptr<ExchangeState> create_exchange_state(std::shared_ptr<rtc::peer_connection::DataChannel> channel);
// Fails every pending transfer with "Session ended"; a second call does nothing.
void end_pending_transfers(ExchangeState& state);
ports::TransferSnapshot poll_exchange_outbox(const ExchangeState& state);

// The transfer-update stream: a tick every 200 ms, missed ticks skipped.
inline runtime::Interval transfer_updates() {
    return runtime::Interval(std::chrono::milliseconds(200), runtime::MissedTicks::Skip);
}

// Ends once the session has ended (`ended` has no more senders).
runtime::awaitable<void> clipboard_sync_task(std::shared_ptr<ExchangeState> state, runtime::Receiver<bool> ended);

}  // namespace quillmarsh::viewer::session
