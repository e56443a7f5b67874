#pragma once

// A signaling client without a channel: tests push viewer signals in and read what the host sent.

#include <memory>
#include <string>
#include <vector>

#include "agent/agent_signals.hpp"

namespace quillmarsh::host::testing {

struct FakeSignalingState {
    runtime::Sender<json::Value> viewer;  // payloads towards the agent; drop it to end signaling
    std::vector<records::SignalMessage> sent;
    std::vector<records::SignalMessage> queued;  // queued without waiting: a stop's last words
    std::vector<std::string> forgotten;
    bool joined = true;
    bool stopped = false;  // the agent ended its signaling task
    bool send_hangs = false;  // the channel's queue stays full: sending never ends

    // A viewer's message, as the gate opens it.
    void push(std::string type, std::string session_id, json::Object rest = {}, std::string from = "viewer");
    std::vector<std::string> sent_types(const std::string& session_id) const;
};

class FakeSignaling final : public agent::SignalChannel {
public:
    explicit FakeSignaling(std::shared_ptr<FakeSignalingState> state, runtime::Receiver<json::Value> inbound)
        : state_(std::move(state)), inbound_(std::move(inbound)) {}

    runtime::Receiver<json::Value>& inbound() override { return inbound_; }
    Result<records::SignalMessage> open_signal(const json::Value& payload, std::uint64_t unix_seconds) override;
    runtime::awaitable<void> send_signal(records::SignalMessage signal) override;
    // A channel whose queue stays full drops it, as the real one does.
    bool queue_signal(const records::SignalMessage& signal) override {
        if (state_->send_hangs) return false;
        state_->queued.push_back(signal);
        return true;
    }
    void forget_signal_session(std::string_view session_id) override { state_->forgotten.emplace_back(session_id); }
    bool joined() const override { return state_->joined; }
    runtime::awaitable<void> stop() override {
        state_->stopped = true;
        co_return;
    }

private:
    std::shared_ptr<FakeSignalingState> state_;
    runtime::Receiver<json::Value> inbound_;
};

// A state and a client over one queue of 64 payloads.
std::pair<std::shared_ptr<FakeSignalingState>, std::unique_ptr<FakeSignaling>> fake_signaling();

}  // namespace quillmarsh::host::testing
