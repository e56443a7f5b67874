#pragma once

// BGRX (top-down, 4 bytes a pixel, no padding) to BT.601 limited-range YUV 4:2:0, in integers.
// Two formulas are in use: the software encoder's I420 and the Media Foundation CPU path's NV12.

#include <cstdint>
#include <span>

namespace quillmarsh::host::encode {

enum class Simd { Off, On };

// Y = ((66R + 129G + 25B) >> 8) + 16; chroma from rounded 2x2 averages ((a+b+c+d+2) >> 2).
// Width and height even; `i420` holds Y, then U and V of width*height/4 bytes each.
void bgrx_to_i420(std::span<const std::uint8_t> bgrx, std::uint32_t width, std::uint32_t height,
                  std::span<std::uint8_t> i420, Simd simd = Simd::On);

// Y = ((66R + 129G + 25B + 128) >> 8) + 16; chroma from 2x2 sums >> 2, rounded by +128 before >> 8.
// Any size: chroma covers floor(height/2) rows and floor(width/2) columns, interleaved U,V at row
// stride `width` after the Y plane; `nv12` holds width*height*3/2 bytes.
void bgrx_to_nv12(std::span<const std::uint8_t> bgrx, std::uint32_t width, std::uint32_t height,
                  std::span<std::uint8_t> nv12, Simd simd = Simd::On);

}  // namespace quillmarsh::host::encode
