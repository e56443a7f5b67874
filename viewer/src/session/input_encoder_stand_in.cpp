#include "session/input_encoder_stand_in.hpp"

namespace quillmarsh::viewer::session {

std::vector<OutgoingInput> flush_input_batch(InputEncoder&, const InputEvent& event, runtime::Instant) {
    return {OutgoingInput{.channel = OutgoingInput::Channel::Input, .text = records::serialize_input_message(event)}};
}

std::optional<OutgoingInput> input_message_json(InputEncoder&) { return std::nullopt; }

std::optional<OutgoingInput> motion_checkpoint_message(InputEncoder& encoder, runtime::Instant now) {
    if (encoder.checkpoint_at && now >= *encoder.checkpoint_at) encoder.checkpoint_at.reset();
    return std::nullopt;
}

}  // namespace quillmarsh::viewer::session
