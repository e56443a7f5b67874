#pragma once

// The task that reads the exchange channel and routes what the host sends.

#include <memory>

#include "exchange/exchange_state.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::viewer::exchange {

inline constexpr auto kSilentTransferLimit = std::chrono::seconds(60);

runtime::awaitable<void> run_exchange_channel(std::shared_ptr<Channel> channel, std::shared_ptr<ExchangeState> state,
                                              runtime::Sender<ClipboardNotice> notices);

// One text or binary message, handled to its end (the channel task's own steps, for tests).
void handle_exchange_text(ExchangeState& state, std::string_view text, const runtime::Sender<ClipboardNotice>& notices);
void handle_exchange_binary(ExchangeState& state, std::span<const std::uint8_t> message);
// Cancels incoming transfers silent for 60 s.
void sweep_stale_transfers(ExchangeState& state);

}  // namespace quillmarsh::viewer::exchange
