#pragma once

// Signals as the agent sees them, and what it uses of the signaling client.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/json/value.hpp"
#include "quillmarsh/runtime/queue.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::host::agent {

// One opened signal: the members the agent reads, and the whole message (type, from, sessionId,
// then the kind's own members: caps, sdp, candidate, reason).
struct Signal {
    std::string type;
    std::string from;
    std::string session_id;
    json::Value value;
};

// A message of the host: {"type", "from":"host", "sessionId", then `rest`'s members in order}.
Signal host_signal(std::string_view type, std::string_view session_id, json::Object rest = {});
Signal busy_signal(std::string_view session_id, std::string_view reason);
Signal bye_signal(std::string_view session_id);

// A member of the message; none when absent.
const json::Value* signal_member(const Signal& signal, std::string_view name);

// The signaling client: its gate (open, seal, forget) and its end of the inbound queue.
class SignalChannel {
public:
    virtual ~SignalChannel() = default;
    // Inbound payloads; the queue ends once the signaling task has ended.
    virtual runtime::Receiver<json::Value>& inbound() = 0;
    // Opens one payload with the wall clock in whole Unix seconds.
    virtual Result<Signal> open_signal(const json::Value& payload, std::uint64_t unix_seconds) = 0;
    // Seals and queues; what cannot be sealed or queued is dropped (and logged by the client).
    virtual runtime::awaitable<void> send_signal(Signal signal) = 0;
    virtual void forget_signal_session(std::string_view session_id) = 0;
    // The realtime channel is joined.
    virtual bool joined() const = 0;
    // Ends the signaling task and waits until it has ended; the agent's last step.
    virtual runtime::awaitable<void> stop() = 0;
};

}  // namespace quillmarsh::host::agent
