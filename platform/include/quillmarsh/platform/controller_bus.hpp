#pragma once

// The virtual game-controller bus driver. This machine has none: a simulated bus stands in, absent
// unless QUILLMARSH_SIMULATED_CONTROLLER_BUS is set or a test installs one.

namespace quillmarsh::platform {

// Whether a connection to the bus driver can be opened (it is closed again at once).
bool controller_bus_available();

// For tests and the demo: the simulated bus is there or not (until the process ends).
void set_simulated_controller_bus(bool present);

}  // namespace quillmarsh::platform
