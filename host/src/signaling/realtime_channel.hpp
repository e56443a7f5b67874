#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/json/value.hpp"
#include "quillmarsh/runtime/queue.hpp"
#include "quillmarsh/realtime/websocket.hpp"

namespace quillmarsh::host::signaling {

// The realtime code the host shares with the viewer.
using namespace quillmarsh::realtime;

// The pairing's realtime settings: the service's base URL and its public API key.
struct RealtimeEndpoint {
    std::string url;
    std::string anon_key;
};

// What the signaling task is given; it owns all of it.
struct SignalingTaskInputs {
    RealtimeEndpoint realtime;
    std::string channel;
    std::shared_ptr<WebsocketConnector> connector;
    runtime::Receiver<json::Value> outbound;  // sealed envelopes from the agent
    runtime::Sender<json::Value> inbound;     // received envelopes for the agent
    std::shared_ptr<std::atomic<bool>> joined;
};

// Keeps the channel joined, reconnecting with back-off, until the agent's end of `inbound` is gone.
runtime::awaitable<void> host_signaling_task(SignalingTaskInputs inputs);

// One connection from opening the websocket to its end: success when the server or a queue ended it.
runtime::awaitable<Result<void>> realtime_socket(const std::string& topic, SignalingTaskInputs& inputs);

}  // namespace quillmarsh::host::signaling
