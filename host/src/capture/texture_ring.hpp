#pragma once

// Textures of one kind handed out again once nobody else holds them: a picture a frame then costs
// no new pages, and the few kept go with the ring when the capture ends.

#include <cstddef>
#include <vector>

#include "capture/captured_picture.hpp"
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
    std::size_t kept_at_most_;
    std::vector<d3d11::TexturePtr> kept_;
};

}  // namespace quillmarsh::host::capture
