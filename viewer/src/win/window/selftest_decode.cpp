#include "win/window/selftest_decode.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "h264/annex_b_split.hpp"
#include "quillmarsh/platform/gpu_device.hpp"
#include "win/decoder/video_decoder.hpp"
#include "win/render/renderer.hpp"

namespace quillmarsh::viewer::window {
namespace {

constexpr std::uint32_t kWidth = 960, kHeight = 540;
constexpr render::PixelRect kMenuButton{916, 8, 952, 36};

std::vector<std::uint8_t> annex_b(const std::vector<h264::NalUnitBytes>& nal_units) {
    std::vector<std::uint8_t> out;
    for (const auto& nal : nal_units) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

bool key_frame(const std::vector<h264::NalUnitBytes>& nal_units) {
    for (const auto& nal : nal_units) {
        if (!nal.empty() && (nal[0] & 0x1f) == 5) return true;
    }
    return false;
}

Result<void> write_ppm(const std::filesystem::path& path, const render::ReadbackImage& image) {
    std::string bytes = fmt::format("P6\n{} {}\n255\n", image.width, image.height);
    bytes.reserve(bytes.size() + std::size_t{image.width} * image.height * 3);
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        bytes.push_back(static_cast<char>(image.pixels[i + 2]));
        bytes.push_back(static_cast<char>(image.pixels[i + 1]));
        bytes.push_back(static_cast<char>(image.pixels[i]));
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) return fail(fmt::format("could not write {}", path.string()));
    return {};
}

}  // namespace

Result<void> selftest_decode(const std::filesystem::path& input, const std::filesystem::path& output) {
    std::ifstream file(input, std::ios::binary);
    if (!file) return fail(fmt::format("could not read {}", input.string()));
    const std::vector<std::uint8_t> stream((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return fail(fmt::format("could not read {}", input.string()));
    const auto units = h264::split_annex_b(stream);

    auto renderer = render::create_windowless_renderer(kWidth, kHeight, false);
    if (!renderer) return fail(std::move(renderer.error()));
    auto device = platform::d3d11::create_device();
    if (!device) return fail(std::move(device.error()));
    auto decoder = decoder::VideoDecoder::create(false, device->device);
    if (!decoder) return fail(std::move(decoder.error()));

    std::size_t decoded = 0;
    bool gpu = false;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto buffer = annex_b(units[i]);
        auto out = decoder->decode(buffer, key_frame(units[i]), static_cast<std::uint32_t>(i * 1500));
        if (!out) return fail(std::move(out.error()));
        if (!out->picture) continue;
        decoded += 1;
        gpu = gpu || out->picture->texture != nullptr;
        if (auto uploaded = (*renderer)->upload_nv12(*out->picture, 0); !uploaded) return uploaded;
        (*renderer)->select_picture(0);
        if (auto drawn = (*renderer)->draw_frame(kMenuButton, 0, std::nullopt); !drawn) return drawn;
    }
    auto image = (*renderer)->read_pixels();
    if (!image) return fail(std::move(image.error()));
    if (auto written = write_ppm(output, *image); !written) return written;
    const std::string line = fmt::format("access units {} \u00b7 decoded {} \u00b7 GPU decode {} \u00b7 wrote {}\n",
                                         units.size(), decoded, gpu, output.string());
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return {};
}

}  // namespace quillmarsh::viewer::window
