#include "clipboard/clipboard_image.hpp"

#include <filesystem>

#include "quillmarsh/platform/imaging.hpp"
#include "quillmarsh/png/png.hpp"

namespace quillmarsh::viewer::clipboard {
namespace {

namespace fs = std::filesystem;

Result<fs::file_status> file_status(const fs::path& path) {
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    if (error) return fail(error.message());
    return status;
}

}  // namespace

Result<std::vector<std::uint8_t>> convert_clipboard_image(const std::string& path) {
    auto status = file_status(path);
    if (!status) return fail(std::move(status.error()));
    if (!fs::is_regular_file(*status)) return fail(kImageFileRefused);
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) return fail(error.message());
    if (size > kMaxImageFileBytes) return fail(kImageFileRefused);

    auto frame = platform::open_image_file(path);
    if (!frame) return fail(std::move(frame.error()));
    const std::uint32_t width = frame->width(), height = frame->height();
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide ||
        std::uint64_t{width} * height > kMaxImagePixels) {
        return fail(kImageTooLarge);
    }
    auto pixels = frame->copy_rgba();
    if (!pixels) return fail(std::move(pixels.error()));
    auto encoded = png::encode_rgba(width, height, *pixels);
    if (!encoded) return encoded;
    if (encoded->size() > kMaxImageFileBytes) return fail(kPngTooLarge);
    return encoded;
}

}  // namespace quillmarsh::viewer::clipboard
