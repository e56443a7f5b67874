#pragma once

#include <memory>

#include "ports/audio.hpp"

namespace quillmarsh::host::audio {

// Starts the thread "muted-outputs", which first takes away what captures of a killed host left in
// the sound server, then gives saved outputs back every 5 s while no audio watcher runs; a thread
// that cannot start is only reported.
void start_host_mute_watcher();

// The agent's view of the host mute.
std::shared_ptr<ports::OutputMute> output_mute();

}  // namespace quillmarsh::host::audio
