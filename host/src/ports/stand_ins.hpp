#pragma once

// What this build puts in the place of the subsystems that are not here yet. Each stand-in does
// the harmless part of its job (nothing muted) and says plainly what it cannot do.

#include <memory>

#include "ports/audio.hpp"
#include "ports/displays.hpp"
#include "ports/self_update.hpp"

namespace quillmarsh::host::ports::stand_ins {

SelfUpdate& self_update();
std::shared_ptr<OutputMute> output_mute();

}  // namespace quillmarsh::host::ports::stand_ins
