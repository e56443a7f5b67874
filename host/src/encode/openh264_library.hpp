#pragma once

// One OpenH264 library encoder with the host's parameters, initialised lazily for a picture size.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "quillmarsh/common/error.hpp"

class ISVCEncoder;

namespace quillmarsh::host::encode {

struct LibraryFrame {
    std::vector<std::uint8_t> data;  // every NAL unit of every layer, with start codes; empty when skipped
    bool intra = false;              // IDR or I
};

class OpenH264Library {
public:
    ~OpenH264Library();
    OpenH264Library(const OpenH264Library&) = delete;
    OpenH264Library& operator=(const OpenH264Library&) = delete;

    // The library encoder for this rate, not yet initialised for a size.
    static Result<std::unique_ptr<OpenH264Library>> make(std::uint32_t fps, std::uint32_t bitrate_kbps);

    // Initialises for this size unless it already is.
    Result<void> ensure_initialised(std::uint32_t width, std::uint32_t height);
    void force_intra();
    // Encodes one I420 picture of the initialised size; the timestamp is in milliseconds.
    Result<LibraryFrame> encode(std::span<std::uint8_t> i420, std::int64_t timestamp_ms);

private:
    OpenH264Library(ISVCEncoder* encoder, std::uint32_t fps, std::uint32_t bitrate_kbps);

    ISVCEncoder* encoder_;
    std::uint32_t fps_;
    std::uint32_t bitrate_kbps_;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> initialised_;
};

// bitrate_kbps x 1000, saturating at 4294967295 (the library refuses what exceeds an int).
std::uint64_t openh264_target_bps(std::uint32_t bitrate_kbps);
// The library's thread count: the processor count capped at 8, 4 when it is unknown.
int openh264_threads(unsigned processors);

}  // namespace quillmarsh::host::encode
