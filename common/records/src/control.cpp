#include "quillmarsh/records/control.hpp"

namespace quillmarsh::records {

void serialize_control_message(std::string& out, const ControlMessage& message) { json::append(out, message); }

std::string serialize_control_message(const ControlMessage& message) { return json::to_json(message); }

Result<ControlMessage> deserialize_control_message(std::string_view text, const json::ReadOptions& options) {
    return json::read<ControlMessage>(text, options);
}

}  // namespace quillmarsh::records
