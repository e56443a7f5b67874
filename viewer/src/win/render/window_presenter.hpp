#pragma once

// Presents in the session window. The window's GL context belongs to the UI thread, so uploads and drawing
// happen there, in the paint the video thread asks for at once; the video thread only hands over its
// newest picture (an older one not yet drawn is replaced). On a cairo surface the fallback renderer draws at the
// surface's size; on an off-screen GL surface a window-less GL renderer of that size does, on a thread of
// its own while the UI thread waits.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/platform/main_window.hpp"
#include "win/decoder/video_decoder.hpp"
#include "win/render/frame_types.hpp"
#include "win/render/renderer.hpp"

namespace quillmarsh::viewer::fallback {
class FallbackRenderer;
}

namespace quillmarsh::viewer::render {

class GlRenderer;
class GlThread;

// What a frame shows besides the picture, for a target of the given size.
struct FrameLayout {
    std::optional<PixelRect> menu_button;
    std::optional<VideoRect> video_rect;
    std::uint32_t sync_interval = 1;  // recorded only: the window paints each picture as it is handed over
};
using FrameLayoutFn = std::function<FrameLayout(std::uint32_t width, std::uint32_t height)>;

class WindowPresenter final : public platform::window::SurfacePainter {
public:
    explicit WindowPresenter(FrameLayoutFn layout = {});
    ~WindowPresenter() override;

    // Any thread. Whether an older picture that was never drawn was replaced.
    bool submit(decoder::DecodedPicture picture);
    // Any thread: the handle's picture from the next frame on.
    void set_handle(HandleOverlay handle);
    // Any thread: the first drawing error since the last call.
    std::optional<Error> take_error();

    void paint_gl(unsigned framebuffer, std::uint32_t width, std::uint32_t height) override;
    void release_gl() override;
    const platform::window::BgraImage* paint_cairo(std::uint32_t width, std::uint32_t height) override;
    const platform::window::BgraImage* paint_gl_offscreen(std::uint32_t width, std::uint32_t height) override;

private:
    struct Pending {
        std::optional<decoder::DecodedPicture> picture;
        std::optional<HandleOverlay> handle;
    };
    Pending take_pending();
    Result<void> draw(Renderer& renderer, Pending pending, std::uint32_t width, std::uint32_t height);
    const platform::window::BgraImage* paint_offscreen_here(std::uint32_t width, std::uint32_t height);
    // A new renderer holds nothing yet: the last picture and handle go into it again.
    void refill(Pending& pending) const;
    // Draws with `renderer`, then reads its pixels into the kept image; none on failure.
    template <typename Readable>
    const platform::window::BgraImage* draw_and_read(Readable& renderer, Pending pending, std::uint32_t width,
                                                     std::uint32_t height);
    void record(Result<void> result);

    FrameLayoutFn layout_;
    mutable std::mutex lock_;
    Pending pending_;
    std::optional<Error> error_;

    // UI thread only.
    std::unique_ptr<GlRenderer> gl_;
    std::unique_ptr<GlThread> gl_thread_;
    std::unique_ptr<GlRenderer> offscreen_;  // its thread only
    std::unique_ptr<fallback::FallbackRenderer> fallback_;
    std::uint32_t fallback_width_ = 0, fallback_height_ = 0;
    std::shared_ptr<const decoder::DecodedPicture> shown_;  // drawn again into a new renderer
    std::optional<HandleOverlay> handle_;
    std::size_t next_slot_ = 0;
    platform::window::BgraImage image_;
};

}  // namespace quillmarsh::viewer::render
