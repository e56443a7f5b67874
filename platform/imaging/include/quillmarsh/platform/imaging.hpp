#pragma once

// Image decoding (Windows Imaging Component: a decoder for the file's content, its frame 0, a format
// converter to 32bppRGBA). On this machine stb_image for PNG, JPEG and GIF, and libwebp for WebP.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::platform {

// Frame 0 of an image, its size read from the header before any pixel is decoded.
class ImageFrame {
public:
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    // Every pixel as R, G, B, A in 8 bits, rows top-down; palette and 16-bit images included.
    Result<std::vector<std::uint8_t>> copy_rgba() const;

private:
    friend Result<ImageFrame> open_image(std::vector<std::uint8_t> bytes);
    enum class Codec { Stb, WebP };
    Codec codec_ = Codec::Stb;
    std::vector<std::uint8_t> bytes_;
    std::uint32_t width_ = 0, height_ = 0;
};

// The image in `bytes`; fails when no decoder recognises the content.
Result<ImageFrame> open_image(std::vector<std::uint8_t> bytes);
Result<ImageFrame> open_image_file(const std::filesystem::path& path);

}  // namespace quillmarsh::platform
