#include "startup/bench_picture.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "capture/picture_bytes.hpp"
#include "quillmarsh/png/png.hpp"

namespace quillmarsh::host::bench_command {

SavedPicture reduce_picture(std::span<const std::uint8_t> bgrx, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t step = std::max<std::uint32_t>(1, (width + kWidestSavedPicture - 1) / kWidestSavedPicture);
    SavedPicture saved{.width = width / step, .height = height / step, .rgba = {}};
    saved.rgba.resize(static_cast<std::size_t>(saved.width) * saved.height * 4);
    const std::uint64_t block = static_cast<std::uint64_t>(step) * step;
    for (std::uint32_t y = 0; y < saved.height; ++y) {
        for (std::uint32_t x = 0; x < saved.width; ++x) {
            std::uint64_t sums[3] = {0, 0, 0};
            for (std::uint32_t dy = 0; dy < step; ++dy) {
                const std::size_t row = static_cast<std::size_t>(y * step + dy) * width;
                for (std::uint32_t dx = 0; dx < step; ++dx) {
                    const std::uint8_t* pixel = &bgrx[(row + x * step + dx) * 4];
                    for (int channel = 0; channel < 3; ++channel) sums[channel] += pixel[channel];
                }
            }
            std::uint8_t* out = &saved.rgba[(static_cast<std::size_t>(y) * saved.width + x) * 4];
            out[0] = static_cast<std::uint8_t>(sums[2] / block);
            out[1] = static_cast<std::uint8_t>(sums[1] / block);
            out[2] = static_cast<std::uint8_t>(sums[0] / block);
            out[3] = 255;
        }
    }
    return saved;
}

Result<SavedPicture> save_picture_png(const capture::CapturedPicture& picture, const std::filesystem::path& path) {
    auto pixels = capture::read_texture_to_cpu(picture);
    if (!pixels || !*pixels) return fail("the picture could not be read");
    if ((*pixels)->size() < static_cast<std::size_t>(picture.width) * picture.height * 4) return fail("short picture");
    SavedPicture saved = reduce_picture(**pixels, picture.width, picture.height);
    auto png = quillmarsh::png::encode_rgba(saved.width, saved.height, saved.rgba);
    if (!png) return fail(std::move(png.error()));
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) return fail(Error::from_errno(errno).context(fmt::format("could not create {}", path.string())));
    char buffer[8192];
    std::setvbuf(file.get(), buffer, _IOFBF, sizeof buffer);
    const bool written = std::fwrite(png->data(), 1, png->size(), file.get()) == png->size();
    const int err = errno;
    const bool closed = std::fclose(file.release()) == 0;
    if (!written || !closed) return fail(Error::from_errno(err).context(fmt::format("could not write {}", path.string())));
    return saved;
}

}  // namespace quillmarsh::host::bench_command
