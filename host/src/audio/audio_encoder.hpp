#pragma once

// 48 kHz stereo 16-bit sound into 10 ms Opus packets, independent of how the samples arrive.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "quillmarsh/common/error.hpp"

struct OpusEncoder;

namespace quillmarsh::host::audio {

inline constexpr std::size_t kSamplesPerPacket = 960;  // 480 frames of two channels
inline constexpr std::size_t kLargestPacket = 4000;

struct EncodedAudio {
    std::vector<std::uint8_t> data;
    std::chrono::milliseconds duration{10};
};

class AudioEncoder {
public:
    static Result<AudioEncoder> create();

    AudioEncoder(AudioEncoder&&) noexcept = default;
    AudioEncoder& operator=(AudioEncoder&&) noexcept = default;
    ~AudioEncoder();

    // Appends a packet to `out` for every whole 10 ms; the rest waits for the next call. After a
    // failure every sample of this call stays pending and the packets made so far stay in `out`.
    Result<void> encode(std::span<const std::int16_t> samples, std::vector<EncodedAudio>& out);
    // Forgets the pending samples and starts the stream afresh.
    Result<void> reset();

    std::size_t pending_samples() const { return pending_.size(); }

private:
    struct Destroy {
        void operator()(OpusEncoder* encoder) const;
    };
    explicit AudioEncoder(std::unique_ptr<OpusEncoder, Destroy> encoder);

    std::vector<std::int16_t> pending_;
    std::vector<std::uint8_t> packet_buf_;
    std::unique_ptr<OpusEncoder, Destroy> encoder_;
    std::uint8_t channels_ = 2;
};

}  // namespace quillmarsh::host::audio
