#include "encode/bgrx_to_yuv.hpp"

#include <cstddef>
#include <cstring>

#include <emmintrin.h>
#include <immintrin.h>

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

// The 32-bit dot products of eight BGRX pixels (two registers of four) with `coeff` (16-bit B, G, R, X
// weights), in pixel order: the madd pairs of each pixel are added across the two registers at once.
inline __m128i dot8_half(__m128i pixels, __m128i coeff, bool high) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_madd_epi16(high ? _mm_unpackhi_epi8(pixels, zero) : _mm_unpacklo_epi8(pixels, zero), coeff);
}
inline __m128i dot4(__m128i pixels, __m128i coeff) {
    const __m128 lo = _mm_castsi128_ps(dot8_half(pixels, coeff, false));  // pixel 0 a, b, pixel 1 a, b
    const __m128 hi = _mm_castsi128_ps(dot8_half(pixels, coeff, true));   // pixel 2 a, b, pixel 3 a, b
    const __m128i first = _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i second = _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm_add_epi32(first, second);
}

// Y of 16 pixels; the + 16 rides on the rounding term (16 << 8 before the shift).
inline void luma16(const std::uint8_t* src, std::uint8_t* dst, const Formula& f) {
    const __m128i coeff = _mm_setr_epi16(25, 129, 66, 0, 25, 129, 66, 0);
    const __m128i bias = _mm_set1_epi32(f.luma_bias + (16 << 8));
    __m128i y[4];
    for (int k = 0; k < 4; ++k) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * k));
        y[k] = _mm_srai_epi32(_mm_add_epi32(dot4(px, coeff), bias), 8);
    }
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(y[0], y[1]), _mm_packs_epi32(y[2], y[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), packed);
}

// The rounded 2x2 averages of two blocks (four pixels of rows a and b), as 16-bit B, G, R, X, B, G, R, X.
inline __m128i block_pair(const std::uint8_t* a, const std::uint8_t* b, __m128i block_bias) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i rb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(ra, zero), _mm_unpacklo_epi8(rb, zero));
    const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(ra, zero), _mm_unpackhi_epi8(rb, zero));
    const __m128i sums =
        _mm_unpacklo_epi64(_mm_add_epi16(lo, _mm_srli_si128(lo, 8)), _mm_add_epi16(hi, _mm_srli_si128(hi, 8)));
    return _mm_srli_epi16(_mm_add_epi16(sums, block_bias), 2);
}

// The weighted sums of four blocks (two pairs) in four 32-bit lanes.
inline __m128i weigh4(__m128i first, __m128i second, __m128i coeff) {
    __m128i x = _mm_madd_epi16(first, coeff);
    __m128i y = _mm_madd_epi16(second, coeff);
    x = _mm_shuffle_epi32(_mm_add_epi32(x, _mm_srli_epi64(x, 32)), _MM_SHUFFLE(3, 1, 2, 0));
    y = _mm_shuffle_epi32(_mm_add_epi32(y, _mm_srli_epi64(y, 32)), _MM_SHUFFLE(3, 1, 2, 0));
    return _mm_unpacklo_epi64(x, y);
}

// One chroma value of eight blocks, as eight bytes in the low half.
inline __m128i chroma8_of(const __m128i pairs[4], __m128i coeff, __m128i bias) {
    const __m128i offset = _mm_set1_epi32(128);
    const __m128i lo = _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(weigh4(pairs[0], pairs[1], coeff), bias), 8), offset);
    const __m128i hi = _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(weigh4(pairs[2], pairs[3], coeff), bias), 8), offset);
    const __m128i words = _mm_packs_epi32(lo, hi);
    return _mm_packus_epi16(words, words);
}

// U and V of eight 2x2 blocks (sixteen pixels of rows a and b): contiguous U and V (step 1), or
// interleaved at u with v = u + 1 (step 2).
inline void chroma8(const std::uint8_t* a, const std::uint8_t* b, const Formula& f, std::uint8_t* u, std::uint8_t* v,
                    std::size_t step) {
    const __m128i block_bias = _mm_set1_epi16(static_cast<short>(f.block_bias));
    const __m128i pairs[4] = {block_pair(a, b, block_bias), block_pair(a + 16, b + 16, block_bias),
                              block_pair(a + 32, b + 32, block_bias), block_pair(a + 48, b + 48, block_bias)};
    const __m128i bias = _mm_set1_epi32(f.chroma_bias);
    const __m128i us = chroma8_of(pairs, _mm_setr_epi16(112, -74, -38, 0, 112, -74, -38, 0), bias);
    const __m128i vs = chroma8_of(pairs, _mm_setr_epi16(-18, -94, 112, 0, -18, -94, 112, 0), bias);
    if (step == 1) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u), us);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v), vs);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u), _mm_unpacklo_epi8(us, vs));
    }
}

// Y of 32 pixels a turn where the processor has AVX2: the same dot products in both 128-bit lanes,
// put back in pixel order after the lane-wise packs. Returns the pixels done.
__attribute__((target("avx2"))) std::uint32_t luma_avx2(const std::uint8_t* src, std::uint8_t* dst,
                                                         std::uint32_t width, const Formula& f) {
    const __m256i coeff = _mm256_setr_epi16(25, 129, 66, 0, 25, 129, 66, 0, 25, 129, 66, 0, 25, 129, 66, 0);
    const __m256i bias = _mm256_set1_epi32(f.luma_bias + (16 << 8));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    std::uint32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        __m256i y[4];
        for (int k = 0; k < 4; ++k) {
            const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * x + 32 * k));
            const __m256 lo = _mm256_castsi256_ps(_mm256_madd_epi16(_mm256_unpacklo_epi8(px, zero), coeff));
            const __m256 hi = _mm256_castsi256_ps(_mm256_madd_epi16(_mm256_unpackhi_epi8(px, zero), coeff));
            const __m256i sums = _mm256_add_epi32(_mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0))),
                                                  _mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))));
            y[k] = _mm256_srai_epi32(_mm256_add_epi32(sums, bias), 8);
        }
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(y[0], y[1]), _mm256_packs_epi32(y[2], y[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), _mm256_permutevar8x32_epi32(bytes, order));
    }
    return x;
}

bool has_avx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

void luma_row(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width, const Formula& f, Simd simd) {
    std::uint32_t x = 0;
    if (simd == Simd::On) {
        if (has_avx2()) x = luma_avx2(src, dst, width, f);
        for (; x + 16 <= width; x += 16) luma16(src + 4 * x, dst + x, f);
    }
    for (; x < width; ++x) dst[x] = luma(src + 4 * x, f);
}

// Writes U at u[step * i] and V at v[step * i] for each block i of the row pair.
void chroma_row(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t blocks, const Formula& f, Simd simd,
                std::uint8_t* u, std::uint8_t* v, std::size_t step) {
    std::uint32_t i = 0;
    if (simd == Simd::On) {
        for (; i + 8 <= blocks; i += 8) chroma8(a + 8 * i, b + 8 * i, f, u + step * i, v + step * i, step);
    }
    for (; i < blocks; ++i) chroma(a + 8 * i, b + 8 * i, f, u[step * i], v[step * i]);
}

// Row pairs in one pass: both rows' luma and their chroma while the rows are still in the cache, so
// the picture is read from memory once.
void convert(std::span<const std::uint8_t> bgrx, std::uint32_t width, std::uint32_t height, const Formula& f, Simd simd,
             std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, std::size_t chroma_step, std::size_t chroma_stride) {
    const std::size_t w = width, row = w * 4;
    for (std::size_t j = 0; j < height / 2; ++j) {
        const std::uint8_t* a = bgrx.data() + 2 * j * row;
        luma_row(a, y + 2 * j * w, width, f, simd);
        luma_row(a + row, y + (2 * j + 1) * w, width, f, simd);
        chroma_row(a, a + row, width / 2, f, simd, u + j * chroma_stride, v + j * chroma_stride, chroma_step);
    }
    if (height % 2 != 0) luma_row(bgrx.data() + (height - 1) * row, y + (height - 1) * w, width, f, simd);
}

}  // namespace

void bgrx_to_i420(std::span<const std::uint8_t> bgrx, std::uint32_t width, std::uint32_t height,
                  std::span<std::uint8_t> i420, Simd simd) {
    const std::size_t w = width, h = height;
    std::uint8_t* y = i420.data();
    std::uint8_t* u = y + w * h;
    convert(bgrx, width, height, kI420, simd, y, u, u + w * h / 4, 1, w / 2);
}

void bgrx_to_nv12(std::span<const std::uint8_t> bgrx, std::uint32_t width, std::uint32_t height,
                  std::span<std::uint8_t> nv12, Simd simd) {
    const std::size_t w = width, h = height;
    std::uint8_t* uv = nv12.data() + w * h;
    convert(bgrx, width, height, kNv12, simd, nv12.data(), uv, uv + 1, 2, w);
}

}  // namespace quillmarsh::host::encode
