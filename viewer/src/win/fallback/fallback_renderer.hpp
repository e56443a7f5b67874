#pragma once

// The renderer used when no GL context can be made: the same frame operations on cairo, in memory. NV12
// turns into BGRA by libyuv's BT.601/BT.709 limited and full range conversions.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "win/decoder/video_decoder.hpp"
#include "win/render/frame_types.hpp"
#include "win/render/renderer.hpp"

typedef struct _cairo_surface cairo_surface_t;

namespace quillmarsh::viewer::fallback {

class FallbackRenderer final : public render::Renderer {
public:
    static Result<FallbackRenderer> create(std::uint32_t width, std::uint32_t height);
    FallbackRenderer(FallbackRenderer&& other) noexcept;
    FallbackRenderer& operator=(FallbackRenderer&&) = delete;
    ~FallbackRenderer();

    Result<void> upload_nv12(const decoder::DecodedPicture& picture, std::size_t slot) override;
    void select_picture(std::size_t slot) override;
    Result<void> create_handle_texture(const render::HandleOverlay& overlay) override;
    Result<void> draw_frame(std::optional<render::PixelRect> menu_button, std::uint32_t sync_interval,
                            std::optional<render::VideoRect> video_rect) override;
    Result<render::ReadbackImage> read_pixels() override;
    // The same into `pixels` (top-down BGRA), which keeps its memory between calls.
    Result<void> read_pixels_into(std::vector<std::uint8_t>& pixels);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    // How often a new colour description was taken up (the conversion constants changed).
    std::uint64_t color_writes() const { return color_writes_; }
    std::uint64_t slot_textures_made() const { return slot_textures_made_; }

private:
    struct Slot {
        bool filled = false;
        bool gpu = false;  // the kind of picture the slot was made for
        std::uint32_t width = 0, height = 0;
        std::uint8_t matrix = 1, full_range = 0;
        std::vector<std::uint8_t> nv12;
    };
    FallbackRenderer(cairo_surface_t* target, std::uint32_t width, std::uint32_t height);
    bool draw_picture_unscaled(const Slot& slot, const render::VideoRect& rect);
    void draw_picture(const Slot& slot, const render::VideoRect& rect);
    void draw_handle();
    void clear_rect(const render::PixelRect& rect, const std::array<std::uint8_t, 4>& bgra);
    void clear_around(const render::VideoRect& rect);

    cairo_surface_t* target_;
    std::uint32_t width_, height_;
    std::array<Slot, render::kPictureSlots> slots_{};
    std::optional<std::size_t> current_;
    std::optional<std::pair<std::uint8_t, bool>> color_cache_;
    std::uint64_t color_writes_ = 0, slot_textures_made_ = 0;
    cairo_surface_t* handle_ = nullptr;
    render::PixelRect handle_rect_{};
    std::vector<std::uint8_t> handle_pixels_;
    std::vector<std::uint8_t> bgra_;  // the selected picture converted
};

}  // namespace quillmarsh::viewer::fallback
