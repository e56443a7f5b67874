#pragma once

// A session's sound source: the loopback capture of the playing output on "audio-loopback", or with
// QUILLMARSH_SYNTHETIC a 440 Hz tone (QUILLMARSH_TEST_TONE) or silence on "audio-synthetic".

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "audio/audio_queue.hpp"

namespace quillmarsh::host::audio {

// Dropping it stops the source (for the loopback, after its thread has ended).
class CaptureGuard {
public:
    CaptureGuard() = default;
    CaptureGuard(std::shared_ptr<std::atomic<bool>> stop, std::thread thread) : stop_(std::move(stop)), thread_(std::move(thread)) {}
    CaptureGuard(CaptureGuard&&) noexcept = default;
    CaptureGuard& operator=(CaptureGuard&&) noexcept;
    ~CaptureGuard();

private:
    void stop_and_join();
    std::shared_ptr<std::atomic<bool>> stop_;
    std::thread thread_;
};

struct AudioCapture {
    CaptureGuard guard;
    AudioConsumer queue;
};

// Nothing when the loopback source does not start (the session then streams without sound).
std::optional<AudioCapture> start_audio_capture();

// One 10 ms block of the synthetic source; `phase` carries over.
std::vector<std::int16_t> synthetic_block(bool tone, float& phase);

}  // namespace quillmarsh::host::audio
