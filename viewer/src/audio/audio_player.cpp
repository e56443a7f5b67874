#include "audio/audio_player.hpp"

#include <algorithm>
#include <array>

#include "audio/playback_gain.hpp"

namespace quillmarsh::viewer::audio {

AudioPlayer::~AudioPlayer() {
    events_->send(StopSupervisor{});
    if (supervisor_.joinable()) supervisor_.join();
}

void AudioPlayer::on_packet(std::span<const std::uint8_t> packet, std::uint16_t lost) {
    std::lock_guard decoder_guard(decoder_lock_);
    std::lock_guard frame_guard(last_frame_lock_);
    std::array<float, kDecodeBufferValues> buffer{};
    if (lost == 1) {
        if (auto n = decoder_.decode(packet, buffer, last_frame_, true)) push_samples(std::span(buffer).first(*n * 2u));
    } else if (lost >= 2) {
        for (int i = 0; i < std::min<int>(lost, kMaxConcealed); ++i)
            if (auto n = decoder_.conceal(buffer, last_frame_)) push_samples(std::span(buffer).first(*n * 2u));
    }
    if (auto n = decoder_.decode(packet, buffer, static_cast<int>(kDecodeBufferValues / 2), false)) {
        last_frame_ = std::max(*n, 120);
        push_samples(std::span(buffer).first(*n * 2u));
    }
}

void AudioPlayer::push_samples(std::span<const float> samples) {
    std::lock_guard queue_guard(queue_->lock);
    PlaybackQueue& queue = queue_->queue;
    const std::uint32_t rate = queue.device_rate;
    if (rate == 0) return;
    if (rate == 48000) {
        queue_samples(queue, samples, playback_gain());
        return;
    }
    std::vector<float> converted;
    {
        std::lock_guard resampler_guard(resampler_lock_);
        if (resampler_rate_ != rate) {
            resampler_rate_ = rate;
            resampler_ = AudioResampler(48000.0 / rate);
        }
        converted = resampler_.process(samples);
    }
    queue_samples(queue, converted, playback_gain());
}

}  // namespace quillmarsh::viewer::audio
