#include "quillmarsh/records/signal.hpp"

namespace quillmarsh::records {

void serialize_signal_message(std::string& out, const SignalMessage& message) { json::append(out, message); }

std::string serialize_signal_message(const SignalMessage& message) { return json::to_json(message); }

const std::string& signal_from(const SignalMessage& message) {
    return std::visit([](const auto& m) -> const std::string& { return m.from; }, message);
}

const std::string& signal_session_id(const SignalMessage& message) {
    return std::visit([](const auto& m) -> const std::string& { return m.session_id; }, message);
}

}  // namespace quillmarsh::records
