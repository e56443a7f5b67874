#pragma once

// The textures of one description that a capture makes a frame, from a ReuseRing.

#include <cstddef>

#include "capture/captured_picture.hpp"
#include "capture/reuse_ring.hpp"
#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::capture {

class TextureRing {
public:
    TextureRing(d3d11::DevicePtr device, d3d11::TextureDesc desc, std::size_t kept_at_most);

    // A kept texture that only the ring holds, else a new one (kept while there is room). Its
    // content is whatever it held last.
    Result<d3d11::TexturePtr> next();

    const d3d11::TextureDesc& desc() const { return desc_; }

private:
    d3d11::DevicePtr device_;
    d3d11::TextureDesc desc_;
    ReuseRing<d3d11::Texture> textures_;
};

}  // namespace quillmarsh::host::capture
