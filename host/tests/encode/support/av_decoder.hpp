#pragma once

// Test decoding of what the encoders make, with libavcodec, and the picture checks on it.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace quillmarsh::host::testing {

struct DecodedPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> luma;  // width x height, rows packed
};

enum class Codec { H264, H265 };

class AvDecoder {
public:
    explicit AvDecoder(Codec codec);
    ~AvDecoder();
    AvDecoder(const AvDecoder&) = delete;
    AvDecoder& operator=(const AvDecoder&) = delete;

    // The pictures this access unit completes (one for the zero-latency streams here); a decode
    // error counts as a test failure.
    std::vector<DecodedPicture> decode(std::span<const std::uint8_t> access_unit);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The NAL unit types of an Annex B stream, in order.
std::vector<int> nal_types(std::span<const std::uint8_t> annex_b, Codec codec);
// Whether the access unit holds an IDR slice.
bool is_idr(std::span<const std::uint8_t> annex_b, Codec codec);

// Peak signal-to-noise ratio of two planes of equal size, in dB (99 when identical).
double psnr(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace quillmarsh::host::testing
