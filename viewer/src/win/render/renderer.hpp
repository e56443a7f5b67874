#pragma once

// The frame operations every renderer offers, and the choice between them: a GL context when one can be
// made, else the cairo fallback.

#include <cstdint>
#include <memory>
#include <optional>

#include "quillmarsh/common/error.hpp"
#include "win/decoder/video_decoder.hpp"
#include "win/render/frame_types.hpp"

namespace quillmarsh::viewer::render {

class Renderer {
public:
    virtual ~Renderer() = default;
    virtual Result<void> upload_nv12(const decoder::DecodedPicture& picture, std::size_t slot) = 0;
    virtual void select_picture(std::size_t slot) = 0;
    virtual Result<void> create_handle_texture(const HandleOverlay& overlay) = 0;
    virtual Result<void> draw_frame(std::optional<PixelRect> menu_button, std::uint32_t sync_interval,
                                    std::optional<VideoRect> video_rect) = 0;
    virtual Result<ReadbackImage> read_pixels() = 0;
};

// A window-less renderer of that size; `force_fallback` skips the GL attempt.
Result<std::unique_ptr<Renderer>> create_windowless_renderer(std::uint32_t width, std::uint32_t height,
                                                             bool force_fallback);

}  // namespace quillmarsh::viewer::render
