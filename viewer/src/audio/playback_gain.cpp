#include "audio/playback_gain.hpp"

#include <atomic>

namespace quillmarsh::viewer::audio {
namespace {

std::atomic<float> gain{1.0f};

}  // namespace

float playback_gain() { return gain.load(std::memory_order_relaxed); }
void set_playback_gain(float value) { gain.store(value, std::memory_order_relaxed); }

}  // namespace quillmarsh::viewer::audio
