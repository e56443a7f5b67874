#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "quillmarsh/json/value.hpp"
#include "quillmarsh/runtime/queue.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "signaling/realtime_channel.hpp"
#include "signaling/signal_gate.hpp"
#include "quillmarsh/realtime/websocket.hpp"

namespace quillmarsh::host::signaling {

// The realtime code the host shares with the viewer.
using namespace quillmarsh::realtime;

inline constexpr std::size_t kSignalQueueCapacity = 64;
// Longer texts of the realtime channel are dropped unread; the connection goes on.
inline constexpr std::size_t kLongestChannelText = 160'000;
inline constexpr std::chrono::seconds kStopLimit{3};
inline constexpr std::chrono::milliseconds kFlushLimit{500};

// Settings shared with the backend, and the websocket's; the host builds in none of their values.
struct SignalingSettings {
    std::string device_key_label;   // 22 ASCII bytes ending in ":"
    std::string ticket_public_key;  // the backend's Ed25519 ticket key, 44 characters of base64
    WebsocketSettings websocket;
    // Tests put a fake websocket here; by default the real client with `websocket`.
    std::shared_ptr<WebsocketConnector> connector;
    // Where used tickets outlive the process (used_ticket_file.hpp); empty: in memory only.
    std::filesystem::path used_tickets_file;
};

// What the agent holds of signalling: the gate and its ends of the signaling task's queues.
class SignalingClient {
public:
    SignalingClient(SignalGate gate, runtime::Sender<json::Value> outbound, runtime::Receiver<json::Value> inbound,
                    std::shared_ptr<std::atomic<bool>> joined);

    // Seals `message` and queues it for the channel; what cannot be sent is dropped.
    runtime::awaitable<void> send_signal(const SignalMessage& message);
    // The same without waiting for room: false when the message was dropped.
    bool queue_signal(const SignalMessage& message);
    void forget_signal_session(std::string_view session_id) { gate_.forget_signal_session(session_id); }
    // Ends the signaling task and waits until it is gone (at most kStopLimit), so that nothing of it
    // runs on, reconnecting, while the program tears the runtime down. A joined channel first gets
    // kFlushLimit to write what is queued (a last bye), so the viewer hears it.
    runtime::awaitable<void> stop();
    void keep_task(runtime::JoinHandle<void> task) { task_ = std::move(task); }

    bool joined() const { return joined_->load(); }
    SignalGate& gate() { return gate_; }
    // The sealed envelopes as they arrive, for the gate to open; the queue ends with the signaling task.
    runtime::Receiver<json::Value>& inbound() { return inbound_; }

private:
    SignalGate gate_;
    runtime::Sender<json::Value> outbound_;
    runtime::Receiver<json::Value> inbound_;
    std::shared_ptr<std::atomic<bool>> joined_;
    runtime::JoinHandle<void> task_;
};

// Derives the device ticket key, builds the gate and starts the signaling task. Call it on the runtime.
SignalingClient start_signaling(RealtimeEndpoint realtime, std::string channel, std::string device_id,
                                std::string_view agent_token, SignalingSettings settings);

}  // namespace quillmarsh::host::signaling
