#pragma once

// The process-wide playback gain: 0 while muted, else the volume within 0..1; 1 until the
// settings first set it. Read without a lock.

namespace quillmarsh::viewer::audio {

float playback_gain();
void set_playback_gain(float gain);

}  // namespace quillmarsh::viewer::audio
