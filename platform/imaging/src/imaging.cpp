#include "quillmarsh/platform/imaging.hpp"

#include <climits>
#include <cstring>
#include <memory>
#include <string_view>

#include <stb_image.h>
#include <webp/decode.h>

#include "quillmarsh/common/private_file.hpp"

namespace quillmarsh::platform {
namespace {

// The decoder's answer for content it does not know (WINCODEC_ERR_COMPONENTNOTFOUND).
constexpr std::string_view kNoDecoder = "no imaging component can decode this file (0x88982F50)";

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic) {
    return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

bool is_webp(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 12 && starts_with(bytes, "RIFF") && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0;
}

// Only these three of stb's formats are offered.
bool is_stb_format(std::span<const std::uint8_t> bytes) {
    return starts_with(bytes, "\x89PNG\r\n\x1a\n") || starts_with(bytes, "\xFF\xD8\xFF") || starts_with(bytes, "GIF87a") ||
           starts_with(bytes, "GIF89a");
}

}  // namespace

Result<ImageFrame> open_image(std::vector<std::uint8_t> bytes) {
    if (bytes.size() > INT_MAX) return fail(std::string(kNoDecoder));
    ImageFrame frame;
    int width = 0, height = 0;
    if (is_webp(bytes)) {
        if (!WebPGetInfo(bytes.data(), bytes.size(), &width, &height)) return fail("the WebP header is damaged (0x88982F61)");
        frame.codec_ = ImageFrame::Codec::WebP;
    } else if (is_stb_format(bytes)) {
        int channels = 0;
        if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels)) {
            return fail(fmt::format("the image header is damaged (0x88982F61): {}", stbi_failure_reason()));
        }
    } else {
        return fail(std::string(kNoDecoder));
    }
    if (width < 0 || height < 0) return fail("the image header is damaged (0x88982F61)");
    frame.width_ = static_cast<std::uint32_t>(width);
    frame.height_ = static_cast<std::uint32_t>(height);
    frame.bytes_ = std::move(bytes);
    return frame;
}

Result<ImageFrame> open_image_file(const std::filesystem::path& path) {
    auto text = read_file(path);
    if (!text) return fail(std::move(text.error()));
    return open_image(std::vector<std::uint8_t>(text->begin(), text->end()));
}

Result<std::vector<std::uint8_t>> ImageFrame::copy_rgba() const {
    const std::size_t size = std::size_t{width_} * height_ * 4;
    std::vector<std::uint8_t> out;
    if (codec_ == Codec::WebP) {
        out.resize(size);
        const int stride = static_cast<int>(std::min<std::size_t>(std::size_t{width_} * 4, INT_MAX));
        if (!WebPDecodeRGBAInto(bytes_.data(), bytes_.size(), out.data(), out.size(), stride)) {
            return fail("could not decode the WebP image (0x88982F60)");
        }
        return out;
    }
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(bytes_.data(), static_cast<int>(bytes_.size()), &width, &height, &channels, 4), stbi_image_free);
    if (!pixels) return fail(fmt::format("could not decode the image (0x88982F60): {}", stbi_failure_reason()));
    if (static_cast<std::uint32_t>(width) != width_ || static_cast<std::uint32_t>(height) != height_) {
        return fail("the image frame changed size while decoding (0x88982F60)");
    }
    out.assign(pixels.get(), pixels.get() + size);
    return out;
}

}  // namespace quillmarsh::platform
