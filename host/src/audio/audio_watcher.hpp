#pragma once

#include <atomic>
#include <memory>

#include "audio/loopback_capture.hpp"

namespace quillmarsh::host::audio {

// The body of "audio-loopback": keeps the capture on the output that plays, restarts it when it
// fails, applies the host mute, and gives the outputs back when the stop flag ends it.
void run_audio_watcher(LoopbackCapture capture, AudioProducer producer, std::shared_ptr<std::atomic<bool>> stop);

}  // namespace quillmarsh::host::audio
