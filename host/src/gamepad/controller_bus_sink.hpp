#pragma once

// The passthrough's commands carried to the virtual controller bus driver (the simulated bus on
// this machine): a slot's first report plugs its controller in, and the end unplugs them all.

#include <functional>

#include "gamepad/gamepad_passthrough.hpp"
#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::gamepad {

// `attached` hears how each plug-in went: success, or why no controller could be added. A slot
// that failed is not tried again until it is removed or the controllers end.
PadCommandSink controller_bus_sink(std::function<void(Result<void>)> attached);

}  // namespace quillmarsh::host::gamepad
