#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::exchange {

// A first-protocol clipboard picture arriving in chunks.
class ImageUpload {
public:
    // "Clipboard image exceeds 8 MB" for a size of 0 or above 8 MiB.
    static Result<ImageUpload> open(std::uint64_t size);
    // "Invalid image chunk" for an oversized chunk, a gap or overlap, or bytes past the announced size.
    Result<void> append(std::uint64_t offset, std::span<const std::uint8_t> chunk);

    std::uint64_t announced() const { return announced_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t> take_bytes() && { return std::move(bytes_); }

private:
    explicit ImageUpload(std::uint64_t size) : announced_(size) { bytes_.reserve(size); }
    std::uint64_t announced_;
    std::vector<std::uint8_t> bytes_;
};

// The PNG of the host's clipboard that "clipboard-image-read" hands out in chunks.
struct ImageSnapshot {
    std::vector<std::uint8_t> png;
    // Up to 12,288 bytes from `offset`; "Invalid image offset" when it is not below the length.
    Result<std::span<const std::uint8_t>> read(std::uint64_t offset) const;
};

}  // namespace quillmarsh::host::exchange
