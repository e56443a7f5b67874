#include "signal/signal_reopen.hpp"

#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::viewer::signal {

std::optional<PreparedReopen> prepare_signal_reopen(const std::optional<SignalHandle>& handle,
                                                    std::shared_ptr<realtime::WebsocketConnector> connector) {
    if (!handle) return std::nullopt;
    return PreparedReopen{.connector = std::move(connector), .grant = handle->grant, .cipher = handle->cipher};
}

runtime::awaitable<Result<SignalChannel>> reopen_signaling(PreparedReopen call) {
    auto connecting = connect_signaling(std::move(call.connector), std::move(call.grant), std::move(call.cipher));
    auto limited = runtime::timeout(kReopenLimit, std::move(connecting));
    auto outcome = co_await std::move(limited);
    if (!outcome) co_return fail(std::move(outcome.error()));
    co_return std::move(*outcome);
}

}  // namespace quillmarsh::viewer::signal
