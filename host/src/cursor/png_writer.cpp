#include "cursor/png_writer.hpp"

#include "quillmarsh/png/png.hpp"

namespace quillmarsh::host::cursor {

Result<std::vector<std::uint8_t>> encode_png_rgba(std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> rgba) {
    return png::encode_rgba(width, height, rgba);
}

}  // namespace quillmarsh::host::cursor
