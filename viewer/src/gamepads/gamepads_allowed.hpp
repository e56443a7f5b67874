#pragma once

// Whether the host takes controllers, from its `stream-config`: its `controllers` member, else
// yes unless the host is a Mac (which has no virtual controllers).

#include "quillmarsh/records/control.hpp"

namespace quillmarsh::viewer::gamepads {

bool gamepads_allowed_by(const records::control::StreamConfig& config, bool host_is_macos);

}  // namespace quillmarsh::viewer::gamepads
