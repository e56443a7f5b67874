// Clipboard pictures: the PNG limits read from the header and a round trip through PNG.

#include <gtest/gtest.h>

#include "clipboard_image/clipboard_image.hpp"
#include "quillmarsh/common/crypto.hpp"

namespace quillmarsh::host::clipboard_image {
namespace {

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A signature, an IHDR and an empty IDAT: enough for the header checks, which must refuse before any data.
std::vector<std::uint8_t> png_header(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colour) {
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    put32(png, 13);
    std::vector<std::uint8_t> chunk{'I', 'H', 'D', 'R'};
    put32(chunk, width);
    put32(chunk, height);
    chunk.insert(chunk.end(), {depth, colour, 0, 0, 0});
    png.insert(png.end(), chunk.begin(), chunk.end());
    put32(png, crc32(chunk));
    put32(png, 0);  // an empty IDAT ends the header
    const std::vector<std::uint8_t> idat{'I', 'D', 'A', 'T'};
    png.insert(png.end(), idat.begin(), idat.end());
    put32(png, crc32(idat));
    return png;
}

struct LimitCase {
    const char* name;
    std::uint32_t width, height;
    std::uint8_t depth, colour;
    const char* error;
};

class PngLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(PngLimitTest, RefusesFromTheHeader) {
    const LimitCase& c = GetParam();
    auto decoded = decode_clipboard_png(png_header(c.width, c.height, c.depth, c.colour));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message(), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, PngLimitTest,
    ::testing::Values(LimitCase{"TooManyPixels", 8192, 2049, 8, 6, "Clipboard image exceeds 16 megapixels or 8192 pixels per side"},
                      LimitCase{"TooWide", 8193, 1, 8, 6, "Clipboard image exceeds 16 megapixels or 8192 pixels per side"},
                      LimitCase{"SixteenBitSamples", 3000, 3000, 16, 6, "Memory limit exceeded"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClipboardPng, EmptyAndOversizedBuffersAreRefused) {
    EXPECT_EQ(decode_clipboard_png({}).error().message(), "Clipboard image exceeds 64 MB");
    EXPECT_TRUE(within_picture_limit(8192, 2048));
    EXPECT_FALSE(within_picture_limit(0, 1));
}

TEST(ClipboardPng, RoundTripsAndVerifiesTheDigestExactly) {
    ClipboardImage image{.width = 3, .height = 2, .bytes = std::vector<std::uint8_t>(24, 0)};
    for (std::size_t i = 0; i < image.bytes.size(); ++i) image.bytes[i] = static_cast<std::uint8_t>(i * 10);
    auto png = encode_clipboard_png(image);
    ASSERT_TRUE(png);
    std::string digest = crypto::hex(crypto::sha256(*png));
    auto back = verify_clipboard_png(*png, png->size(), digest);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->bytes, image.bytes);
    for (auto& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(verify_clipboard_png(*png, png->size(), digest).error().message(), "Image integrity check failed");
    EXPECT_EQ(encode_clipboard_png({.width = 2, .height = 2, .bytes = {1}}).error().message(), "Invalid clipboard image");
}

}  // namespace
}  // namespace quillmarsh::host::clipboard_image
