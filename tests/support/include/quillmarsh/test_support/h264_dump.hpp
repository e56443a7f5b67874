#pragma once

// What quillmarsh-client --dump wrote, decoded with libavcodec, and the synthetic picture's bar
// code read back from it (`quillmarsh::h264_dump_test_support`).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmarsh::test_support {

struct DumpPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> y, u, v;  // planes packed, chroma at half size

    int luma(int x, int row) const { return y[std::size_t(row) * width + x]; }
    // BT.601 limited range, as the host's encoder converts.
    int green(int x, int row) const;
};

struct DecodedDump {
    std::vector<DumpPicture> pictures;
    int errors = 0;
};

// Annex B H.264 split by libavcodec's parser and decoded from the first byte on.
DecodedDump decode_h264_dump(const std::string& bytes);

// The synthetic picture's clock: the wall clock's milliseconds modulo 2^24.
std::uint32_t bar_code_clock_ms();
// The milliseconds of the synthetic picture's bar code: 26 cells, white then black, then 24 bits.
std::optional<std::uint32_t> bar_code(const DumpPicture& picture);

}  // namespace quillmarsh::test_support
