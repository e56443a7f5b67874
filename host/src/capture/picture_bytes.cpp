#include "capture/picture_bytes.hpp"

#include <cstring>

#include "capture/capture_gpu.hpp"

namespace quillmarsh::host::capture {

namespace {

Result<CpuPixels> read_gpu_picture(const GpuPicture& gpu, std::uint32_t width, std::uint32_t height) {
    auto staging_desc = gpu.texture->desc();
    staging_desc.usage = d3d11::Usage::Staging;
    staging_desc.bind_flags = 0;
    staging_desc.cpu_access = d3d11::kCpuAccessRead;
    auto staging = create_texture(gpu.device, staging_desc);
    if (!staging) return fail(std::move(staging.error()));
    if (auto copied = gpu.context->copy_resource(**staging, *gpu.texture); !copied) return fail(std::move(copied.error()));
    auto mapped = gpu.context->map(**staging, false);
    if (!mapped) return fail(std::move(mapped.error()));
    const std::uint32_t tw = staging_desc.width;
    const std::uint32_t th = staging_desc.height;
    std::vector<std::uint8_t> bytes(std::size_t{tw} * th * 4);
    for (std::uint32_t y = 0; y < th; ++y) {
        std::memcpy(bytes.data() + std::size_t{y} * tw * 4, mapped->data + std::size_t{y} * mapped->row_pitch,
                    std::size_t{tw} * 4);
    }
    gpu.context->unmap(**staging);
    if (tw != width || th != height) bytes = resample_nearest(bytes, tw, th, width, height);
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

}  // namespace

Result<CpuPixels> read_texture_to_cpu(const CapturedPicture& picture) {
    if (const auto* cpu = std::get_if<CpuPixels>(&picture.data)) return *cpu;
    return read_gpu_picture(*std::get<GpuPicturePtr>(picture.data), picture.width, picture.height);
}

std::vector<std::uint8_t> resample_nearest(std::span<const std::uint8_t> pixels, std::uint32_t source_width,
                                           std::uint32_t source_height, std::uint32_t target_width,
                                           std::uint32_t target_height) {
    std::vector<std::uint8_t> out(std::size_t{target_width} * target_height * 4);
    if (target_width == 0 || target_height == 0 || source_width == 0 || source_height == 0) return out;
    if (pixels.size() < std::size_t{source_width} * source_height * 4) return out;
    for (std::uint32_t y = 0; y < target_height; ++y) {
        const std::uint64_t sy = std::uint64_t{y} * source_height / target_height;
        const std::uint8_t* row = pixels.data() + sy * source_width * 4;
        std::uint8_t* target = out.data() + std::size_t{y} * target_width * 4;
        for (std::uint32_t x = 0; x < target_width; ++x) {
            const std::uint64_t sx = std::uint64_t{x} * source_width / target_width;
            std::memcpy(target + std::size_t{x} * 4, row + sx * 4, 4);
        }
    }
    return out;
}

}  // namespace quillmarsh::host::capture
