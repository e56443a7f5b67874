#pragma once

#include "ports/self_update.hpp"

namespace quillmarsh::host::update {

// Autostart and the update summary as `status` and `setup` reach them.
ports::SelfUpdate& self_update_port();

}  // namespace quillmarsh::host::update
