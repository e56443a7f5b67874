#pragma once

// The thread "gamepads": started by the first command that needs it, it applies the passthrough's
// commands to its `PassthroughState` and sleeps until the next report is due or a command comes.
// It removes every controller and ends once the passthrough (its sink) is dropped.

#include "gamepad/passthrough_state.hpp"

namespace quillmarsh::host::gamepad {

// The production ports: the host's bus opener, the steady clock and real sleeps.
PassthroughPorts system_passthrough_ports(AttachCallback on_event);

// A sink for `GamepadPassthrough` that starts the thread on the first command other than Retry or End
// (those mean nothing to a thread that never ran). When the thread cannot start: WARN "gamepad
// passthrough unavailable: {}", the command is lost and the next one tries again.
PadCommandSink passthrough_thread_sink(std::function<PassthroughPorts()> ports);

}  // namespace quillmarsh::host::gamepad
