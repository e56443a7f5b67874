#include "audio/playback_queue.hpp"

#include <algorithm>

namespace quillmarsh::viewer::audio {

void queue_samples(PlaybackQueue& queue, std::span<const float> samples, float gain) {
    if (gain == 1.0f) queue.samples.insert(queue.samples.end(), samples.begin(), samples.end());
    else
        for (float s : samples) queue.samples.push_back(s * gain);
    const std::size_t rate = queue.device_rate;
    const std::size_t high = 2 * (rate * 80 / 1000);
    const std::size_t length = queue.samples.size();
    if (length <= high) return;
    std::size_t drop = std::min(length, length - high + 2 * (rate / 200));
    drop &= ~std::size_t{1};
    queue.samples.erase(queue.samples.begin(), queue.samples.begin() + static_cast<std::ptrdiff_t>(drop));
}

void fill_output_buffer(PlaybackQueue& queue, std::uint64_t generation, std::uint16_t channels, std::span<float> buffer) {
    if (generation != queue.generation || channels == 0) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        return;
    }
    if (queue.refilling && queue.samples.size() >= 2 * (static_cast<std::size_t>(queue.device_rate) * 30 / 1000))
        queue.refilling = false;
    if (queue.refilling) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        return;
    }
    const std::size_t frames = buffer.size() / channels;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        float* out = buffer.data() + frame * channels;
        if (queue.samples.size() < 2) {
            queue.samples.clear();
            queue.refilling = true;
            std::fill(out, buffer.data() + buffer.size(), 0.0f);
            return;
        }
        const float left = queue.samples[0], right = queue.samples[1];
        queue.samples.pop_front();
        queue.samples.pop_front();
        for (std::uint16_t c = 0; c < channels; ++c) out[c] = c % 2 == 0 ? left : right;
    }
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(frames * channels), buffer.end(), 0.0f);
}

}  // namespace quillmarsh::viewer::audio
