#include "quillmarsh/records/input.hpp"
#include "quillmarsh/records/motion.hpp"

namespace quillmarsh::records {

void serialize_input_message(std::string& out, const InputMessage& message) { json::append(out, message); }

std::string serialize_input_message(const InputMessage& message) { return json::to_json(message); }

Result<InputMessage> read_input_message(const json::Value& value, json::Program program) {
    return json::from_value<InputMessage>(value, json::ReadContext{.program = program, .held = true});
}

Result<Incoming> deserialize_input_message(std::string_view text) { return json::read<Incoming>(text, json::kHost); }

Result<Motion> deserialize_motion(std::string_view text) { return json::read<Motion>(text, json::kHost); }

}  // namespace quillmarsh::records
