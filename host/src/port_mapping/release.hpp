#pragma once

// Giving the router back the mapping the host holds, by the protocol that made it, within 1.5 s.

#include "port_mapping/port_mapping_state.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::host::port_mapping {

inline constexpr runtime::Duration kReleaseLimit = std::chrono::milliseconds(1500);

// Takes the held mapping out of `state` and deletes it; sends and logs nothing without one. The
// caller stops the supervisor first.
runtime::awaitable<void> release_held_mapping(PortMappingState* state);

}  // namespace quillmarsh::host::port_mapping
