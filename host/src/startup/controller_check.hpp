#pragma once

// `controller-check`: plugs in a virtual controller and works through its buttons and sticks, one
// after the other, for a program that watches the system's controllers.

#include <chrono>
#include <functional>
#include <string_view>

#include "gamepad/gamepad_passthrough.hpp"
#include "gamepad/passthrough_state.hpp"
#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::controller_check {

inline constexpr auto kHoldWait = std::chrono::milliseconds(3000);
inline constexpr auto kStepWait = std::chrono::milliseconds(250);
inline constexpr auto kEndWait = std::chrono::milliseconds(500);

// What the check drives and how it waits; tests put their own in.
struct ControllerCheckPorts {
    // Where the passthrough's commands go, given the callback that hears what became of the controller.
    std::function<gamepad::PadCommandSink(gamepad::AttachCallback)> bus;
    std::function<void(std::chrono::milliseconds)> sleep;
    // One line of standard error.
    std::function<void(std::string_view)> error_line;

    static ControllerCheckPorts system();
};

// "ps" (exactly) is the PlayStation-style controller, anything else the Xbox 360 one. Fails with
// "no controller: Xbox 360 via ViGEmBus" when no controller was plugged in, after the whole sequence.
Result<void> run_controller_check(std::string_view kind, const ControllerCheckPorts& ports = ControllerCheckPorts::system());

}  // namespace quillmarsh::host::controller_check
