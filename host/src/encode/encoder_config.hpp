#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmarsh/runtime/clock.hpp"

namespace quillmarsh::host::encode {

// What an encoder is created with; its `config` answers the values in force.
struct EncoderConfig {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fps = 0;
    std::uint32_t bitrate_kbps = 0;

    bool operator==(const EncoderConfig&) const = default;
};

// One encoded access unit in Annex B form, owned by the receiver.
struct EncoderOutput {
    std::vector<std::uint8_t> data;
    runtime::Instant captured_at{};
    // When the picture went to the encoding hardware; the software encoder leaves it empty.
    std::optional<runtime::Instant> encode_started;
    bool keyframe = false;
};

}  // namespace quillmarsh::host::encode
