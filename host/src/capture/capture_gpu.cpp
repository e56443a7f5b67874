#include "capture/capture_gpu.hpp"

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::host::capture {

namespace {
constexpr log::Target kLog{"quillmarsh_host::capture::windows_gpu"};
}

Result<d3d11::DevicePair> create_capture_gpu(d3d11::DevicePair gpu) {
    gpu.device->set_multithread_protected(true);
    if (!gpu.device->multithread_protected()) return fail("capture GPU context is not thread protected");
    if (auto raised = gpu.device->set_gpu_thread_priority(7); !raised) {
        log::debug(kLog, "capture GPU thread priority unchanged: {}", raised.error());
    }
    auto adapter = gpu.device->adapter();
    if (!adapter) return fail(std::move(adapter.error()));
    log::info(kLog, "Capture GPU: {} (vendor {:04x})", adapter->description, adapter->vendor_id);
    return gpu;
}

Result<d3d11::TexturePtr> create_texture(const d3d11::DevicePtr& device, const d3d11::TextureDesc& desc) {
    auto texture = device->create_texture(desc);
    if (!texture) return fail(std::move(texture.error()));
    if (!*texture) return fail("D3D11 texture missing");
    return texture;
}

Result<GpuPicturePtr> upload_bgra(const d3d11::DevicePair& gpu, std::uint32_t width, std::uint32_t height,
                                  std::span<const std::uint8_t> bytes) {
    if (bytes.size() != std::uint64_t{width} * height * 4) {
        return fail(fmt::format("picture of {} bytes for {}x{}", bytes.size(), width, height));
    }
    const auto desc = d3d11::bgra_picture_desc(width, height);
    auto texture = gpu.device->create_texture(desc, bytes.data(), width * 4);
    if (!texture) return fail(std::move(texture.error()));
    if (!*texture) return fail("D3D11 texture missing");
    return std::make_shared<const GpuPicture>(GpuPicture{gpu.device, gpu.context, std::move(*texture), desc});
}

}  // namespace quillmarsh::host::capture
