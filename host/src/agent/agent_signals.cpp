#include "agent/agent_signals.hpp"

namespace quillmarsh::host::agent {

Signal host_signal(std::string_view type, std::string_view session_id, json::Object rest) {
    json::Object members{{"type", json::Value(type)}, {"from", json::Value("host")}, {"sessionId", json::Value(session_id)}};
    for (auto& member : rest) members.push_back(std::move(member));
    return Signal{std::string(type), "host", std::string(session_id), json::Value(std::move(members))};
}

Signal busy_signal(std::string_view session_id, std::string_view reason) {
    return host_signal("busy", session_id, json::Object{{"reason", json::Value(reason)}});
}

Signal bye_signal(std::string_view session_id) { return host_signal("bye", session_id); }

const json::Value* signal_member(const Signal& signal, std::string_view name) {
    const json::Object* members = signal.value.as_object();
    if (members == nullptr) return nullptr;
    for (const auto& [key, value] : *members) {
        if (key == name) return &value;
    }
    return nullptr;
}

}  // namespace quillmarsh::host::agent
