#include "exchange/image_upload.hpp"

#include <algorithm>

#include "exchange/chunk_position.hpp"
#include "quillmarsh/exchange/limits.hpp"

namespace quillmarsh::host::exchange {
namespace ex = quillmarsh::exchange;

Result<ImageUpload> ImageUpload::open(std::uint64_t size) {
    if (size == 0 || size > ex::kV1ImageLimit) return fail("Clipboard image exceeds 8 MB");
    return ImageUpload(size);
}

Result<void> ImageUpload::append(std::uint64_t offset, std::span<const std::uint8_t> chunk) {
    if (chunk.size() > ex::kV1ChunkLimit || !chunk_fits(bytes_.size(), announced_, offset, chunk.size())) {
        return fail("Invalid image chunk");
    }
    bytes_.insert(bytes_.end(), chunk.begin(), chunk.end());
    return {};
}

Result<std::span<const std::uint8_t>> ImageSnapshot::read(std::uint64_t offset) const {
    if (offset >= png.size()) return fail("Invalid image offset");
    const std::size_t length = std::min<std::uint64_t>(ex::kV1ChunkLimit, png.size() - offset);
    return std::span<const std::uint8_t>(png).subspan(offset, length);
}

}  // namespace quillmarsh::host::exchange
