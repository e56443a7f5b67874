#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "signal/signal_channel.hpp"

namespace quillmarsh::viewer::signal {

inline constexpr std::chrono::seconds kReopenLimit{5};

// What a session keeps of its signalling: the grant and the cipher that connect_signaling handed back.
struct SignalHandle {
    grant::SessionGrant grant;
    CipherHandle cipher;
};

// A connect_signaling call for an ICE restart, not started: a copy of the grant and the very same cipher, so
// both connections share one replay window.
struct PreparedReopen {
    std::shared_ptr<realtime::WebsocketConnector> connector;
    grant::SessionGrant grant;
    CipherHandle cipher;
};

std::optional<PreparedReopen> prepare_signal_reopen(const std::optional<SignalHandle>& handle,
                                                    std::shared_ptr<realtime::WebsocketConnector> connector);

// Runs the prepared call within 5 s of its start; past that it is abandoned whole and fails "timed out".
runtime::awaitable<Result<SignalChannel>> reopen_signaling(PreparedReopen call);

}  // namespace quillmarsh::viewer::signal
