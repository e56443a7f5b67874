#pragma once

// A view into a shared byte buffer: NAL units point into the received payloads instead of copying them.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace quillmarsh::viewer::h264 {

using SharedBuffer = std::shared_ptr<const std::vector<std::uint8_t>>;

struct SharedBytes {
    SharedBuffer owner;
    std::size_t offset = 0;
    std::size_t size = 0;

    static SharedBytes whole(SharedBuffer buffer) {
        const std::size_t n = buffer ? buffer->size() : 0;
        return {std::move(buffer), 0, n};
    }
    std::span<const std::uint8_t> bytes() const {
        if (!owner) return {};
        return std::span<const std::uint8_t>(*owner).subspan(offset, size);
    }
    bool empty() const { return size == 0; }
};

}  // namespace quillmarsh::viewer::h264
