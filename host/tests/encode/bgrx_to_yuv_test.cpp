#include "encode/bgrx_to_yuv.hpp"

#include <array>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace quillmarsh::host::encode {
namespace {

struct Bgr {
    std::uint8_t b, g, r;
};

struct ColourCase {
    const char* name;
    std::array<Bgr, 4> block;  // a 2x2 picture: top-left, top-right, bottom-left, bottom-right
    std::array<std::uint8_t, 6> i420;  // Y0 Y1 Y2 Y3 U V
    std::array<std::uint8_t, 6> nv12;  // Y0 Y1 Y2 Y3 U V
};

std::vector<std::uint8_t> bgrx_of(const std::array<Bgr, 4>& block) {
    std::vector<std::uint8_t> bytes;
    for (const Bgr& p : block) bytes.insert(bytes.end(), {p.b, p.g, p.r, 0xEE});
    return bytes;
}

TEST(BgrxToYuv, ExactValuesOfBothFormulas) {
    const Bgr white{255, 255, 255}, black{0, 0, 0}, red{0, 0, 255}, green{0, 255, 0}, blue{255, 0, 0};
    const ColourCase cases[] = {
        {"white", {white, white, white, white}, {235, 235, 235, 235, 128, 128}, {235, 235, 235, 235, 128, 128}},
        {"black", {black, black, black, black}, {16, 16, 16, 16, 128, 128}, {16, 16, 16, 16, 128, 128}},
        {"red", {red, red, red, red}, {81, 81, 81, 81, 90, 239}, {82, 82, 82, 82, 90, 240}},
        {"green", {green, green, green, green}, {144, 144, 144, 144, 54, 34}, {144, 144, 144, 144, 54, 34}},
        {"blue", {blue, blue, blue, blue}, {40, 40, 40, 40, 239, 110}, {41, 41, 41, 41, 240, 110}},
        // The block average rounds in I420 ((3 + 2) >> 2 = 1) and truncates in NV12 (3 >> 2 = 0).
        {"rounding", {Bgr{0, 0, 1}, Bgr{0, 0, 1}, Bgr{0, 0, 1}, black}, {16, 16, 16, 16, 127, 128},
         {16, 16, 16, 16, 128, 128}},
    };
    for (const ColourCase& c : cases) {
        for (Simd simd : {Simd::Off, Simd::On}) {
            const auto bgrx = bgrx_of(c.block);
            std::vector<std::uint8_t> i420(6), nv12(6);
            bgrx_to_i420(bgrx, 2, 2, i420, simd);
            bgrx_to_nv12(bgrx, 2, 2, nv12, simd);
            EXPECT_EQ(i420, std::vector<std::uint8_t>(c.i420.begin(), c.i420.end())) << c.name;
            EXPECT_EQ(nv12, std::vector<std::uint8_t>(c.nv12.begin(), c.nv12.end())) << c.name;
        }
    }
}

TEST(BgrxToYuv, VectorCodeEqualsScalarCode) {
    struct Size {
        std::uint32_t width, height;
    };
    std::mt19937 random(7);
    for (Size size : {Size{2, 2}, Size{4, 2}, Size{18, 4}, Size{34, 6}, Size{64, 8}, Size{130, 2}, Size{1282, 4}}) {
        std::vector<std::uint8_t> bgrx(std::size_t(size.width) * size.height * 4);
        for (auto& byte : bgrx) byte = static_cast<std::uint8_t>(random());
        const std::size_t planes = std::size_t(size.width) * size.height * 3 / 2;
        std::vector<std::uint8_t> scalar(planes), vector(planes);
        bgrx_to_i420(bgrx, size.width, size.height, scalar, Simd::Off);
        bgrx_to_i420(bgrx, size.width, size.height, vector, Simd::On);
        EXPECT_EQ(scalar, vector) << "I420 " << size.width << "x" << size.height;
        bgrx_to_nv12(bgrx, size.width, size.height, scalar, Simd::Off);
        bgrx_to_nv12(bgrx, size.width, size.height, vector, Simd::On);
        EXPECT_EQ(scalar, vector) << "NV12 " << size.width << "x" << size.height;
    }
}

TEST(BgrxToYuv, Nv12OfOddSizesLeavesTheMissingChromaAlone) {
    struct Case {
        std::uint32_t width, height;
        std::size_t chroma_written;
    };
    for (Case c : {Case{1, 1, 0}, Case{3, 1, 0}, Case{1, 3, 0}, Case{3, 3, 2}, Case{17, 5, 32}}) {
        std::vector<std::uint8_t> bgrx(std::size_t(c.width) * c.height * 4, 255);
        const std::size_t luma = std::size_t(c.width) * c.height;
        std::vector<std::uint8_t> nv12(luma * 3 / 2 + 1, 0);
        bgrx_to_nv12(bgrx, c.width, c.height, nv12);
        std::size_t written = 0;
        for (std::size_t i = luma; i < nv12.size(); ++i) written += nv12[i] == 128;
        EXPECT_EQ(written, c.chroma_written) << c.width << "x" << c.height;
        EXPECT_EQ(nv12[0], 235);
    }
}

}  // namespace
}  // namespace quillmarsh::host::encode
