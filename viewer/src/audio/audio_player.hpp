#pragma once

// The process's sound player: decodes each Opus packet as it arrives (in-band FEC for one lost
// packet, concealment for longer gaps), converts it to the device's rate, scales it by the gain
// and queues it for the output stream.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "audio/audio_resampler.hpp"
#include "audio/device_events.hpp"
#include "audio/opus_decoder.hpp"
#include "audio/playback_queue.hpp"

namespace quillmarsh::viewer::audio {

// 120 ms of 48 kHz stereo: the most one Opus packet holds.
inline constexpr std::size_t kDecodeBufferValues = 11520;
inline constexpr int kMaxConcealed = 6;

class AudioPlayer {
public:
    AudioPlayer(OpusDecoder decoder, std::shared_ptr<SharedPlaybackQueue> queue, std::shared_ptr<DeviceEvents> events)
        : decoder_(std::move(decoder)), queue_(std::move(queue)), events_(std::move(events)) {}
    // Stops the supervisor and waits for it.
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    void attach_supervisor(std::thread thread) { supervisor_ = std::move(thread); }

    // `lost`: packets missing just before this one.
    void on_packet(std::span<const std::uint8_t> packet, std::uint16_t lost);
    // Interleaved 48 kHz stereo.
    void push_samples(std::span<const float> samples);

    const std::shared_ptr<SharedPlaybackQueue>& queue() const { return queue_; }
    int last_frame() {
        std::lock_guard guard(last_frame_lock_);
        return last_frame_;
    }

private:
    std::mutex decoder_lock_;
    OpusDecoder decoder_;
    std::mutex last_frame_lock_;
    int last_frame_ = 480;
    std::shared_ptr<SharedPlaybackQueue> queue_;
    std::mutex resampler_lock_;
    std::uint32_t resampler_rate_ = 48000;
    AudioResampler resampler_;
    std::shared_ptr<DeviceEvents> events_;
    std::thread supervisor_;
};

}  // namespace quillmarsh::viewer::audio
