#pragma once

// The capture device shared by the back-end and the encoder, and the textures made on it.

#include <cstdint>
#include <span>

#include "capture/captured_picture.hpp"
#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::capture {

// Multithread protection on, GPU thread priority raised, the adapter logged.
Result<d3d11::DevicePair> create_capture_gpu(d3d11::DevicePair gpu);
Result<d3d11::TexturePtr> create_texture(const d3d11::DevicePtr& device, const d3d11::TextureDesc& desc);
// A GPU picture of BGRX bytes (width x height x 4, no padding).
Result<GpuPicturePtr> upload_bgra(const d3d11::DevicePair& gpu, std::uint32_t width, std::uint32_t height,
                                  std::span<const std::uint8_t> bytes);

}  // namespace quillmarsh::host::capture
