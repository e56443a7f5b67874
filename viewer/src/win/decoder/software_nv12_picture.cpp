#include "win/decoder/software_nv12_picture.hpp"

#include <cstring>

namespace quillmarsh::viewer::decoder {
Result<std::vector<std::uint8_t>> software_nv12_picture(std::span<const std::uint8_t> buffer, std::uint32_t stride,
                                                        std::uint32_t plane_rows, std::uint32_t width,
                                                        std::uint32_t height) {
    if (width == 0 || height == 0 || width % 2 != 0 || height % 2 != 0) return fail("invalid NV12 picture size");
    if (plane_rows % 2 != 0 || stride < width || plane_rows < height) return fail("invalid NV12 layout");
    std::uint64_t end = 0;
    if (__builtin_mul_overflow(std::uint64_t{plane_rows} + height / 2 - 1, std::uint64_t{stride}, &end) ||
        __builtin_add_overflow(end, std::uint64_t{width}, &end)) {
        return fail("NV12 layout overflow");
    }
    if (buffer.size() < end) return fail("short NV12 buffer");
    std::uint64_t picture = 0;
    if (__builtin_mul_overflow(std::uint64_t{width} * height, std::uint64_t{3}, &picture)) return fail("NV12 picture overflow");
    std::vector<std::uint8_t> out(std::size_t{width} * height * 3 / 2);
    std::uint8_t* to = out.data();
    for (std::uint32_t row = 0; row < height; ++row, to += width) {
        std::memcpy(to, buffer.data() + std::size_t{row} * stride, width);
    }
    const std::uint8_t* chroma = buffer.data() + std::size_t{plane_rows} * stride;
    for (std::uint32_t row = 0; row < height / 2; ++row, to += width) {
        std::memcpy(to, chroma + std::size_t{row} * stride, width);
    }
    return out;
}

}  // namespace quillmarsh::viewer::decoder
