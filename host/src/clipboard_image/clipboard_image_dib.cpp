#include "clipboard_image/clipboard_image_dib.hpp"

namespace quillmarsh::host {
namespace {

constexpr std::size_t kHeaderSize = 40;
constexpr std::size_t kFileHeaderSize = 14;

void put_le(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint8_t over_white(std::uint8_t channel, std::uint8_t alpha) {
    return static_cast<std::uint8_t>((channel * alpha + (255 - alpha) * 255 + 127) / 255);
}

}  // namespace

std::vector<std::uint8_t> dib_over_white(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    std::vector<std::uint8_t> dib(kHeaderSize + stride * height, 0);
    put_le(dib, 0, kHeaderSize, 4);
    put_le(dib, 4, width, 4);
    put_le(dib, 8, height, 4);
    put_le(dib, 12, 1, 2);
    put_le(dib, 14, 24, 2);
    put_le(dib, 20, stride * height, 4);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* pixel = rgba.data() + (y * width + x) * 4;
            std::uint8_t* out = dib.data() + kHeaderSize + stride * (height - 1 - y) + 3 * x;
            out[0] = over_white(pixel[2], pixel[3]);
            out[1] = over_white(pixel[1], pixel[3]);
            out[2] = over_white(pixel[0], pixel[3]);
        }
    }
    return dib;
}

std::vector<std::uint8_t> bmp_file(std::vector<std::uint8_t> dib) {
    std::vector<std::uint8_t> file(kFileHeaderSize, 0);
    file[0] = 'B';
    file[1] = 'M';
    put_le(file, 2, kFileHeaderSize + dib.size(), 4);
    put_le(file, 10, kFileHeaderSize + kHeaderSize, 4);
    file.insert(file.end(), dib.begin(), dib.end());
    return file;
}

}  // namespace quillmarsh::host
