#pragma once

// A loopback capture of one output (what it plays), converted to 48 kHz stereo and pushed into the
// session's queue, with the peak level and a failure flag for the audio watcher.

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "audio/audio_queue.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/platform/audio_endpoints.hpp"

namespace quillmarsh::host::audio {

struct LoopbackCapture {
    std::shared_ptr<std::atomic<std::uint32_t>> peak;  // bits of a float: the largest level since last taken
    std::shared_ptr<std::atomic<bool>> failed;
    std::string label;
    std::optional<std::string> endpoint_id;
    std::unique_ptr<platform::audio_endpoints::LoopbackStream> stream;  // last member: stops first

    // The peak since the last call, and 0 from now on.
    float take_peak() const;
};

std::optional<std::string> default_output_endpoint_id();
// Without an id (or one no longer present), the default output.
Result<LoopbackCapture> open_loopback_capture(const AudioProducer& producer, const std::optional<std::string>& endpoint_id);

// Raises the stored peak to `level` (non-negative floats order like their bit patterns).
void raise_peak(std::atomic<std::uint32_t>& peak, float level);

}  // namespace quillmarsh::host::audio
