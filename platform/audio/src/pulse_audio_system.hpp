#pragma once

#include "quillmarsh/platform/audio_endpoints.hpp"

namespace quillmarsh::platform::audio_endpoints {

// The sinks of the PulseAudio server named by PULSE_SERVER (or the user's own); never autospawned.
AudioSystem& pulse_audio_system();

}  // namespace quillmarsh::platform::audio_endpoints
