#pragma once

#include "quillmarsh/records/control.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "session/shared_values.hpp"

namespace quillmarsh::host::session {

// Sends one control message as one text message; false when it could not be sent (logged at DEBUG).
runtime::awaitable<bool> send_control_message(ChannelHandle channel, records::ControlMessage message);

}  // namespace quillmarsh::host::session
