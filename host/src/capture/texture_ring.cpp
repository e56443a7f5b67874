#include "capture/texture_ring.hpp"

#include "capture/capture_gpu.hpp"

namespace quillmarsh::host::capture {

TextureRing::TextureRing(d3d11::DevicePtr device, d3d11::TextureDesc desc, std::size_t kept_at_most)
    : device_(std::move(device)), desc_(desc), textures_(kept_at_most) {}

Result<d3d11::TexturePtr> TextureRing::next() {
    if (auto free = textures_.take_free()) return free;
    auto made = create_texture(device_, desc_);
    if (made) textures_.keep(*made);
    return made;
}

}  // namespace quillmarsh::host::capture
