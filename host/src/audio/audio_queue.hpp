#pragma once

// Captured sound on its way from a real-time source to the audio send task. The producer never
// waits: at most 60 ms are kept (the oldest frames go first), and the consumer skips blocks that
// are more than 100 ms old, so a stalled consumer costs a small, bounded delay.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "quillmarsh/runtime/clock.hpp"
#include "quillmarsh/runtime/notify.hpp"

namespace quillmarsh::host::audio {

// Interleaved stereo 16-bit samples at 48 kHz.
struct AudioBlock {
    std::vector<std::int16_t> samples;
    runtime::Instant started_at;
    runtime::Instant enqueued_at;
    std::uint64_t first_frame = 0;

    std::uint64_t frames() const { return samples.size() / 2; }
};

inline constexpr std::uint64_t kQueueCapacityFrames = 2880;
inline constexpr runtime::Duration kStaleAfter = std::chrono::milliseconds(100);

// The duration of `frames` at 48 kHz, whole nanoseconds.
runtime::Duration frames_duration(std::uint64_t frames);

class AudioQueue {
public:
    // True when the consumer is gone and the producer should stop.
    bool push(std::vector<std::int16_t> samples);
    // The next block at most 100 ms old; nothing once the producer has finished and all is taken.
    runtime::awaitable<std::optional<AudioBlock>> recv();
    void close();
    void finish();
    // Drops every block waiting, for a consumer that wants only sound captured from now on.
    void discard_buffered();

private:
    std::optional<AudioBlock> take_fresh_locked(runtime::Instant now);

    std::mutex mutex_;
    std::deque<AudioBlock> blocks_;
    std::uint64_t buffered_frames_ = 0;
    std::uint64_t total_frames_ = 0;
    bool producer_done_ = false;
    bool consumer_gone_ = false;
    runtime::Notify wake_;
};

// The consumer's handle; dropping it closes the queue.
class AudioConsumer {
public:
    explicit AudioConsumer(std::shared_ptr<AudioQueue> queue) : queue_(std::move(queue)) {}
    AudioConsumer(AudioConsumer&&) noexcept = default;
    AudioConsumer& operator=(AudioConsumer&&) noexcept;
    ~AudioConsumer();

    runtime::awaitable<std::optional<AudioBlock>> recv() { return queue_->recv(); }
    void discard_buffered() { queue_->discard_buffered(); }

private:
    std::shared_ptr<AudioQueue> queue_;
};

// A shared producer handle; when its last copy goes, the queue learns that nothing more comes.
class AudioProducer {
public:
    explicit AudioProducer(std::shared_ptr<AudioQueue> queue);

    bool push(std::vector<std::int16_t> samples) const { return token_->queue->push(std::move(samples)); }

private:
    struct Token {
        explicit Token(std::shared_ptr<AudioQueue> q) : queue(std::move(q)) {}
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        ~Token() { queue->finish(); }
        std::shared_ptr<AudioQueue> queue;
    };
    std::shared_ptr<Token> token_;
};

}  // namespace quillmarsh::host::audio
