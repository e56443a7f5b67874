#include "support/fake_signaling.hpp"

#include <chrono>

#include <fmt/format.h>

#include "quillmarsh/json/record.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::host::testing {

void FakeSignalingState::push(std::string type, std::string session_id, json::Object rest, std::string from) {
    json::Object members{{"type", json::Value(type)}, {"from", json::Value(from)}, {"sessionId", json::Value(session_id)}};
    for (auto& member : rest) members.push_back(std::move(member));
    (void)viewer.try_send(json::Value(std::move(members)));
}

std::vector<std::string> FakeSignalingState::sent_types(const std::string& session_id) const {
    std::vector<std::string> types;
    for (const auto& signal : sent) {
        if (records::signal_session_id(signal) == session_id) {
            types.emplace_back(json::Enum<records::SignalMessage>::tags[signal.index()]);
        }
    }
    return types;
}

Result<records::SignalMessage> FakeSignaling::open_signal(const json::Value& payload, std::uint64_t) {
    // Like the real gate, the error quotes what arrived.
    if (payload.as_object() == nullptr) {
        return fail(fmt::format("not an object: {}", payload.as_string() ? *payload.as_string() : ""));
    }
    return json::from_value<records::SignalMessage>(payload);
}

runtime::awaitable<void> FakeSignaling::send_signal(records::SignalMessage signal) {
    if (state_->send_hangs) co_await runtime::sleep(std::chrono::hours(24));
    state_->sent.push_back(std::move(signal));
}

std::pair<std::shared_ptr<FakeSignalingState>, std::unique_ptr<FakeSignaling>> fake_signaling() {
    auto [tx, rx] = runtime::bounded<json::Value>(64);
    auto state = std::make_shared<FakeSignalingState>();
    state->viewer = std::move(tx);
    return {state, std::make_unique<FakeSignaling>(state, std::move(rx))};
}

}  // namespace quillmarsh::host::testing
