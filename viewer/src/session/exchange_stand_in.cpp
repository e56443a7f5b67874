#include "session/exchange_stand_in.hpp"

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::viewer::session {
namespace {

constexpr log::Target kLog{"quillmarsh_client::session"};

}  // namespace

std::shared_ptr<ExchangeState> create_exchange_state(std::shared_ptr<rtc::peer_connection::DataChannel> channel) {
    auto state = std::make_shared<ExchangeState>();
    state->channel = std::move(channel);
    return state;
}

void end_pending_transfers(ExchangeState& state) {
    if (state.closed.exchange(true)) return;
    state.revision.fetch_add(1);
}

ports::TransferSnapshot poll_exchange_outbox(const ExchangeState& state) {
    return ports::TransferSnapshot{.available = false, .sync_supported = false, .revision = state.revision.load()};
}

runtime::awaitable<void> clipboard_sync_task(std::shared_ptr<ExchangeState>, runtime::Receiver<bool> ended) {
    for (;;) {
        auto next = co_await ended.recv();
        if (!next) break;
    }
    log::info(kLog, "clipboard sync stopped: session ended");
}

}  // namespace quillmarsh::viewer::session
