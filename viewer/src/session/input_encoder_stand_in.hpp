#pragma once

// The window's input encoder, until the window's own lands: no coalescing and no motion
// checkpoints; each input record leaves as it is on `input`.

#include <optional>
#include <string>
#include <vector>

#include "quillmarsh/records/input.hpp"
#include "quillmarsh/runtime/clock.hpp"

namespace quillmarsh::viewer::session {

using InputEvent = records::InputMessage;

struct OutgoingInput {
    enum class Channel { Input, Motion };
    Channel channel = Channel::Input;
    std::string text;
};

struct InputEncoder {
    std::optional<runtime::Instant> checkpoint_at;
};

std::vector<OutgoingInput> flush_input_batch(InputEncoder& encoder, const InputEvent& event, runtime::Instant now);
std::optional<OutgoingInput> input_message_json(InputEncoder& encoder);
std::optional<OutgoingInput> motion_checkpoint_message(InputEncoder& encoder, runtime::Instant now);

}  // namespace quillmarsh::viewer::session
