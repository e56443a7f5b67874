#include "capture/texture_ring.hpp"

#include <atomic>

#include "capture/capture_gpu.hpp"

namespace quillmarsh::host::capture {

TextureRing::TextureRing(d3d11::DevicePtr device, d3d11::TextureDesc desc, std::size_t kept_at_most)
    : device_(std::move(device)), desc_(desc), kept_at_most_(kept_at_most) {}

Result<d3d11::TexturePtr> TextureRing::next() {
    // Nobody else can take a new hold of a texture only the ring holds, so a count of one stays one;
    // the fence orders the last holder's reads before the caller's writes.
    for (const auto& texture : kept_) {
        if (texture.use_count() != 1) continue;
        std::atomic_thread_fence(std::memory_order_acquire);
        return texture;
    }
    auto made = create_texture(device_, desc_);
    if (!made) return made;
    if (kept_.size() < kept_at_most_) kept_.push_back(*made);
    return made;
}

}  // namespace quillmarsh::host::capture
