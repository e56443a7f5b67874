#pragma once

// The input desktop (OpenInputDesktop, GetUserObjectInformationW UOI_NAME). This machine has no
// secure desktop of its own: the simulated machine answers, set up by tests and the demo.

#include <optional>
#include <string>

namespace quillmarsh::platform {

struct InputDesktop {
    bool opened = true;                             // OpenInputDesktop with DESKTOP_READOBJECTS succeeded
    std::optional<std::string> name = "Default";    // none: the name cannot be read
};

InputDesktop query_input_desktop();
void simulate_input_desktop(InputDesktop desktop);

}  // namespace quillmarsh::platform
