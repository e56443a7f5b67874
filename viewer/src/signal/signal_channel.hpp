#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "grant/session_grant.hpp"
#include "quillmarsh/realtime/websocket.hpp"
#include "quillmarsh/runtime/queue.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "signal/signal_cipher.hpp"

namespace quillmarsh::viewer::signal {

inline constexpr std::chrono::seconds kHeartbeatPeriod{25};

// What a joined signalling connection hands the session.
struct SignalChannel {
    grant::SessionGrant grant;
    CipherHandle cipher;
    runtime::Sender<SignalMessage> to_host;
    runtime::Receiver<SignalMessage> from_host;
};

// The joined connection's task: seals and broadcasts what the session queues, opens the host's signals,
// sends heartbeats; ends when the session drops `to_host`, the service closes, or a send fails.
runtime::awaitable<void> run_signal_channel(std::shared_ptr<realtime::WebsocketConnection> connection,
                                            std::string topic, runtime::Receiver<SignalMessage> outbound,
                                            CipherHandle cipher, runtime::Sender<SignalMessage> inbound);

// Opens and joins the grant's channel, then starts its task.
runtime::awaitable<Result<SignalChannel>> connect_signaling(std::shared_ptr<realtime::WebsocketConnector> connector,
                                                            grant::SessionGrant grant, CipherHandle cipher);

}  // namespace quillmarsh::viewer::signal
