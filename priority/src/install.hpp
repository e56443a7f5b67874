#pragma once

// Installing the service from the running copy, and removing it again.

#include "modes.hpp"

namespace quillmarsh::priority {

Outcome install_service();
Outcome uninstall_service();

}  // namespace quillmarsh::priority
