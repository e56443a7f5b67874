#pragma once

// What the agent uses of the signaling client, and the signals the host sends of its own.

#include <cstdint>
#include <string>
#include <string_view>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/json/value.hpp"
#include "quillmarsh/records/signal.hpp"
#include "quillmarsh/runtime/queue.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::host::agent {

records::signal::Busy busy_signal(std::string_view session_id, std::string_view reason);
records::signal::Bye bye_signal(std::string_view session_id);

// The signaling client: its gate (open, seal, forget) and its end of the inbound queue.
class SignalChannel {
public:
    virtual ~SignalChannel() = default;
    // Inbound payloads; the queue ends once the signaling task has ended.
    virtual runtime::Receiver<json::Value>& inbound() = 0;
    // Opens one payload with the wall clock in whole Unix seconds.
    virtual Result<records::SignalMessage> open_signal(const json::Value& payload, std::uint64_t unix_seconds) = 0;
    // Seals and queues; what cannot be sealed or queued is dropped (and logged by the client).
    virtual runtime::awaitable<void> send_signal(records::SignalMessage signal) = 0;
    // Seals and queues without waiting, for a stop that must not be held: false when it was dropped.
    virtual bool queue_signal(const records::SignalMessage& signal) = 0;
    virtual void forget_signal_session(std::string_view session_id) = 0;
    // The realtime channel is joined.
    virtual bool joined() const = 0;
    // Ends the signaling task and waits until it has ended; the agent's last step.
    virtual runtime::awaitable<void> stop() = 0;
};

}  // namespace quillmarsh::host::agent
