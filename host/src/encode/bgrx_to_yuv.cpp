#include "encode/bgrx_to_yuv.hpp"

#include <cstddef>
#include <cstring>

#include <emmintrin.h>

namespace quillmarsh::host::encode {

namespace {

// The two formulas differ only in their rounding terms.
struct Formula {
    int luma_bias;         // added before Y's >> 8
    int block_bias;        // added to the 2x2 sum before >> 2
    int chroma_bias;       // added before U's and V's >> 8
};
constexpr Formula kI420{0, 2, 0};
constexpr Formula kNv12{128, 0, 128};

inline std::uint8_t luma(const std::uint8_t* p, const Formula& f) {
    return static_cast<std::uint8_t>(((66 * p[2] + 129 * p[1] + 25 * p[0] + f.luma_bias) >> 8) + 16);
}

inline void chroma(const std::uint8_t* a, const std::uint8_t* b, const Formula& f, std::uint8_t& u,
                   std::uint8_t& v) {
    const int bl = (a[0] + a[4] + b[0] + b[4] + f.block_bias) >> 2;
    const int gr = (a[1] + a[5] + b[1] + b[5] + f.block_bias) >> 2;
    const int rd = (a[2] + a[6] + b[2] + b[6] + f.block_bias) >> 2;
    u = static_cast<std::uint8_t>(((-38 * rd - 74 * gr + 112 * bl + f.chroma_bias) >> 8) + 128);
    v = static_cast<std::uint8_t>(((112 * rd - 94 * gr - 18 * bl + f.chroma_bias) >> 8) + 128);
}

// The four 32-bit dot products of four BGRX pixels with `coeff` (16-bit B, G, R, X weights).
inline __m128i dot4(__m128i pixels, __m128i coeff) {
    const __m128i zero = _mm_setzero_si128();
    __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(pixels, zero), coeff);
    __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(pixels, zero), coeff);
    lo = _mm_shuffle_epi32(_mm_add_epi32(lo, _mm_srli_epi64(lo, 32)), _MM_SHUFFLE(3, 1, 2, 0));
    hi = _mm_shuffle_epi32(_mm_add_epi32(hi, _mm_srli_epi64(hi, 32)), _MM_SHUFFLE(3, 1, 2, 0));
    return _mm_unpacklo_epi64(lo, hi);
}

// Y of 16 pixels.
inline void luma16(const std::uint8_t* src, std::uint8_t* dst, const Formula& f) {
    const __m128i coeff = _mm_setr_epi16(25, 129, 66, 0, 25, 129, 66, 0);
    const __m128i bias = _mm_set1_epi32(f.luma_bias);
    const __m128i sixteen = _mm_set1_epi32(16);
    __m128i y[4];
    for (int k = 0; k < 4; ++k) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * k));
        y[k] = _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(dot4(px, coeff), bias), 8), sixteen);
    }
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(y[0], y[1]), _mm_packs_epi32(y[2], y[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), packed);
}

// U and V of two 2x2 blocks (four pixels of rows a and b): u[0], v[0], u[1], v[1].
inline void chroma2(const std::uint8_t* a, const std::uint8_t* b, const Formula& f, int out[4]) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i rb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(ra, zero), _mm_unpacklo_epi8(rb, zero));
    const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(ra, zero), _mm_unpackhi_epi8(rb, zero));
    __m128i sums = _mm_unpacklo_epi64(_mm_add_epi16(lo, _mm_srli_si128(lo, 8)), _mm_add_epi16(hi, _mm_srli_si128(hi, 8)));
    sums = _mm_srli_epi16(_mm_add_epi16(sums, _mm_set1_epi16(static_cast<short>(f.block_bias))), 2);
    const __m128i bias = _mm_set1_epi32(f.chroma_bias);
    auto weigh = [&](__m128i coeff) {
        __m128i t = _mm_madd_epi16(sums, coeff);
        t = _mm_add_epi32(t, _mm_srli_epi64(t, 32));
        return _mm_srai_epi32(_mm_add_epi32(t, bias), 8);  // lanes 0 and 2
    };
    const __m128i u = weigh(_mm_setr_epi16(112, -74, -38, 0, 112, -74, -38, 0));
    const __m128i v = weigh(_mm_setr_epi16(-18, -94, 112, 0, -18, -94, 112, 0));
    out[0] = _mm_cvtsi128_si32(u) + 128;
    out[1] = _mm_cvtsi128_si32(v) + 128;
    out[2] = _mm_cvtsi128_si32(_mm_srli_si128(u, 8)) + 128;
    out[3] = _mm_cvtsi128_si32(_mm_srli_si128(v, 8)) + 128;
}

void luma_row(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width, const Formula& f, Simd simd) {
    std::uint32_t x = 0;
    if (simd == Simd::On) {
        for (; x + 16 <= width; x += 16) luma16(src + 4 * x, dst + x, f);
    }
    for (; x < width; ++x) dst[x] = luma(src + 4 * x, f);
}

// Writes U at u[step * i] and V at v[step * i] for each block i of the row pair.
void chroma_row(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t blocks, const Formula& f, Simd simd,
                std::uint8_t* u, std::uint8_t* v, std::size_t step) {
    std::uint32_t i = 0;
    if (simd == Simd::On) {
        for (; i + 2 <= blocks; i += 2) {
            int out[4];
            chroma2(a + 8 * i, b + 8 * i, f, out);
            u[step * i] = static_cast<std::uint8_t>(out[0]);
            v[step * i] = static_cast<std::uint8_t>(out[1]);
            u[step * (i + 1)] = static_cast<std::uint8_t>(out[2]);
            v[step * (i + 1)] = static_cast<std::uint8_t>(out[3]);
        }
    }
    for (; i < blocks; ++i) chroma(a + 8 * i, b + 8 * i, f, u[step * i], v[step * i]);
}

}  // namespace

void bgrx_to_i420(std::span<const std::uint8_t> bgrx, std::uint32_t width, std::uint32_t height,
                  std::span<std::uint8_t> i420, Simd simd) {
    const std::size_t w = width, h = height, row = w * 4;
    std::uint8_t* y = i420.data();
    std::uint8_t* u = y + w * h;
    std::uint8_t* v = u + w * h / 4;
    for (std::size_t r = 0; r < h; ++r) luma_row(bgrx.data() + r * row, y + r * w, width, kI420, simd);
    for (std::size_t j = 0; j < h / 2; ++j) {
        const std::uint8_t* a = bgrx.data() + 2 * j * row;
        chroma_row(a, a + row, width / 2, kI420, simd, u + j * (w / 2), v + j * (w / 2), 1);
    }
}

void bgrx_to_nv12(std::span<const std::uint8_t> bgrx, std::uint32_t width, std::uint32_t height,
                  std::span<std::uint8_t> nv12, Simd simd) {
    const std::size_t w = width, h = height, row = w * 4;
    std::uint8_t* y = nv12.data();
    for (std::size_t r = 0; r < h; ++r) luma_row(bgrx.data() + r * row, y + r * w, width, kNv12, simd);
    for (std::size_t j = 0; j < h / 2; ++j) {
        const std::uint8_t* a = bgrx.data() + 2 * j * row;
        std::uint8_t* uv = y + w * h + w * j;
        chroma_row(a, a + row, width / 2, kNv12, simd, uv, uv + 1, 2);
    }
}

}  // namespace quillmarsh::host::encode
