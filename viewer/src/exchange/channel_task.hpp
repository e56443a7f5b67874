#pragma once

// The task that reads the exchange channel and routes what the host sends.

#include <memory>

#include "exchange/exchange_state.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::viewer::exchange {

inline constexpr auto kSilentTransferLimit = std::chrono::seconds(60);

runtime::awaitable<void> run_exchange_channel(std::shared_ptr<Channel> channel, std::shared_ptr<ExchangeState> state,
                                              runtime::Sender<ClipboardNotice> notices);

}  // namespace quillmarsh::viewer::exchange
