#pragma once

// The GL renderer. Window-less: a Mesa EGL surfaceless context with a framebuffer object of its own, usable
// from any thread (each operation makes the context current). In a window: the window's context, current
// only while the window draws, and its framebuffer (`set_target`). Six picture slots of R8 luma and RG8
// chroma textures.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "quillmarsh/common/error.hpp"
#include "win/decoder/video_decoder.hpp"
#include "win/render/frame_types.hpp"
#include "win/render/renderer.hpp"

namespace quillmarsh::viewer::render {

class GlRenderer final : public Renderer {
public:
    static Result<std::unique_ptr<GlRenderer>> create(std::uint32_t width, std::uint32_t height);
    // In the GL context current on this thread, which stays the caller's.
    static Result<std::unique_ptr<GlRenderer>> create_in_current_context();
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    Result<void> upload_nv12(const decoder::DecodedPicture& picture, std::size_t slot) override;
    void select_picture(std::size_t slot) override;
    Result<void> create_handle_texture(const HandleOverlay& overlay) override;
    Result<void> draw_frame(std::optional<PixelRect> menu_button, std::uint32_t sync_interval,
                            std::optional<VideoRect> video_rect) override;
    Result<ReadbackImage> read_pixels() override;
    // The same into `pixels` (top-down BGRA, width × 4 bytes a row), which keeps its memory between calls:
    // a fresh picture-sized buffer per frame costs more than the drawing.
    Result<void> read_pixels_into(std::vector<std::uint8_t>& pixels);

    // In a window: the framebuffer to draw into and its size, before each frame.
    void set_target(unsigned framebuffer, std::uint32_t width, std::uint32_t height);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::uint64_t color_writes() const { return color_writes_; }
    std::uint64_t slot_textures_made() const { return slot_textures_made_; }

private:
    struct Slot {
        bool filled = false;
        bool gpu = false;
        unsigned luma = 0, chroma = 0;
        std::uint32_t width = 0, height = 0;
        std::uint8_t matrix = 1, full_range = 0;
    };
    struct Egl;
    GlRenderer(std::unique_ptr<Egl> egl, std::uint32_t width, std::uint32_t height);
    Result<void> set_up();
    Result<void> upload_texture(const Slot& slot, const platform::d3d11::Texture& texture);
    void make_current();
    std::array<float, 4> clip_rect(double x, double y, double w, double h) const;
    void clear_rect(const PixelRect& rect, const std::array<float, 4>& rgba);

    std::unique_ptr<Egl> egl_;
    std::uint32_t width_, height_;
    unsigned framebuffer_ = 0, target_ = 0, vertex_array_ = 0;
    unsigned picture_program_ = 0, overlay_program_ = 0, color_buffer_ = 0;
    int rect_location_ = -1, quad_location_ = -1;
    std::array<Slot, kPictureSlots> slots_{};
    std::optional<std::size_t> current_;
    std::optional<std::pair<std::uint8_t, bool>> color_cache_;
    std::uint64_t color_writes_ = 0, slot_textures_made_ = 0;
    unsigned handle_ = 0;
    PixelRect handle_rect_{};
};

}  // namespace quillmarsh::viewer::render
