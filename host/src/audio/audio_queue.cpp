#include "audio/audio_queue.hpp"

#include <algorithm>

namespace quillmarsh::host::audio {

runtime::Duration frames_duration(std::uint64_t frames) {
    return std::chrono::duration_cast<runtime::Duration>(std::chrono::nanoseconds(frames * 1'000'000'000ULL / 48000));
}

bool AudioQueue::push(std::vector<std::int16_t> samples) {
    const runtime::Instant now = runtime::now();
    if (samples.size() < 2) return false;
    {
        std::lock_guard lock(mutex_);
        if (consumer_gone_) return true;
        const std::uint64_t frames = samples.size() / 2;
        samples.resize(frames * 2);
        blocks_.push_back(AudioBlock{.samples = std::move(samples),
                                     .started_at = now - frames_duration(frames),
                                     .enqueued_at = now,
                                     .first_frame = total_frames_});
        total_frames_ += frames;
        buffered_frames_ += frames;
        while (buffered_frames_ > kQueueCapacityFrames) {
            const std::uint64_t excess = buffered_frames_ - kQueueCapacityFrames;
            AudioBlock& front = blocks_.front();
            if (front.frames() > excess) {
                front.samples.erase(front.samples.begin(), front.samples.begin() + static_cast<std::ptrdiff_t>(excess * 2));
                front.first_frame += excess;
                front.started_at += frames_duration(excess);
                buffered_frames_ -= excess;
            } else {
                buffered_frames_ -= front.frames();
                blocks_.pop_front();
            }
        }
    }
    wake_.notify_one();
    return false;
}

std::optional<AudioBlock> AudioQueue::take_fresh_locked(runtime::Instant now) {
    while (!blocks_.empty()) {
        AudioBlock block = std::move(blocks_.front());
        blocks_.pop_front();
        buffered_frames_ -= block.frames();
        if (now - block.started_at <= kStaleAfter) return block;
    }
    return std::nullopt;
}

runtime::awaitable<std::optional<AudioBlock>> AudioQueue::recv() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            std::optional<AudioBlock> block = take_fresh_locked(runtime::now());
            if (block) co_return block;
            if (producer_done_) co_return std::nullopt;
        }
        // A push between the look and this wait left its permit, so it is not missed.
        co_await wake_.notified();
    }
}

void AudioQueue::close() {
    std::lock_guard lock(mutex_);
    consumer_gone_ = true;
    blocks_.clear();
    buffered_frames_ = 0;
}

void AudioQueue::discard_buffered() {
    std::lock_guard lock(mutex_);
    blocks_.clear();
    buffered_frames_ = 0;
}

void AudioQueue::finish() {
    {
        std::lock_guard lock(mutex_);
        producer_done_ = true;
    }
    wake_.notify_one();
}

AudioConsumer& AudioConsumer::operator=(AudioConsumer&& other) noexcept {
    if (this != &other) {
        if (queue_) queue_->close();
        queue_ = std::move(other.queue_);
    }
    return *this;
}

AudioConsumer::~AudioConsumer() {
    if (queue_) queue_->close();
}

AudioProducer::AudioProducer(std::shared_ptr<AudioQueue> queue) : token_(std::make_shared<Token>(std::move(queue))) {}

}  // namespace quillmarsh::host::audio
