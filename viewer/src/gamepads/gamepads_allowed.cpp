#include "gamepads/gamepads_allowed.hpp"

namespace quillmarsh::viewer::gamepads {

bool gamepads_allowed_by(const records::control::StreamConfig& config, bool host_is_macos) {
    return config.controllers.value_or(!host_is_macos);
}

}  // namespace quillmarsh::viewer::gamepads
