#pragma once

// libopus decoding of the host's 48 kHz stereo packets to 32-bit float.

#include <opus.h>

#include <memory>
#include <optional>
#include <span>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::viewer::audio {

class OpusDecoder {
public:
    static Result<OpusDecoder> create();

    // Samples per channel decoded into `out`, or none when the decode failed. `fec` recovers the
    // packet before this one; no packet at all conceals a lost one.
    std::optional<int> decode(std::span<const std::uint8_t> packet, std::span<float> out, int frame_size, bool fec);
    std::optional<int> conceal(std::span<float> out, int frame_size);

private:
    struct Destroy {
        void operator()(::OpusDecoder* d) const { opus_decoder_destroy(d); }
    };
    explicit OpusDecoder(::OpusDecoder* d) : decoder_(d) {}
    std::unique_ptr<::OpusDecoder, Destroy> decoder_;
};

}  // namespace quillmarsh::viewer::audio
