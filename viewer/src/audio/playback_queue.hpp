#pragma once

// The sound waiting for the output device: interleaved stereo at the device's rate, a few tens of
// milliseconds deep, shared by the player, the device supervisor and the output's data callback.

#include <cstdint>
#include <deque>
#include <mutex>
#include <span>

namespace quillmarsh::viewer::audio {

struct PlaybackQueue {
    std::deque<float> samples;
    std::uint64_t generation = 0;  // the output stream that may play
    std::uint32_t device_rate = 0; // 0 while no stream was ever opened
    bool refilling = true;         // silent until 30 ms are queued again
};

struct SharedPlaybackQueue {
    std::mutex lock;
    PlaybackQueue queue;
};

// Appends samples and cuts the oldest sound back to 75 ms once more than 80 ms wait.
void queue_samples(PlaybackQueue& queue, std::span<const float> samples, float gain);
// The output stream's data callback; the caller holds the queue's lock.
void fill_output_buffer(PlaybackQueue& queue, std::uint64_t generation, std::uint16_t channels, std::span<float> buffer);

}  // namespace quillmarsh::viewer::audio
