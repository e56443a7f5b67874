#include "win/render/window_presenter.hpp"

#include "quillmarsh/runtime/stage_log.hpp"
#include "win/fallback/fallback_renderer.hpp"
#include "win/render/gl_renderer.hpp"
#include "win/render/gl_thread.hpp"

namespace quillmarsh::viewer::render {

WindowPresenter::WindowPresenter(FrameLayoutFn layout) : layout_(std::move(layout)) {}

WindowPresenter::~WindowPresenter() {
    if (gl_thread_) gl_thread_->run([this] { offscreen_.reset(); });
}

bool WindowPresenter::submit(decoder::DecodedPicture picture) {
    std::lock_guard guard(lock_);
    const bool replaced = pending_.picture.has_value();
    pending_.picture = std::move(picture);
    return replaced;
}

void WindowPresenter::set_handle(HandleOverlay handle) {
    std::lock_guard guard(lock_);
    pending_.handle = std::move(handle);
}

std::optional<Error> WindowPresenter::take_error() {
    std::lock_guard guard(lock_);
    return std::exchange(error_, std::nullopt);
}

WindowPresenter::Pending WindowPresenter::take_pending() {
    std::lock_guard guard(lock_);
    return std::exchange(pending_, Pending{});
}

void WindowPresenter::record(Result<void> result) {
    std::lock_guard guard(lock_);
    if (!result && !error_) error_ = std::move(result.error());
}

Result<void> WindowPresenter::draw(Renderer& renderer, Pending pending, std::uint32_t width, std::uint32_t height) {
    if (pending.handle) {
        handle_ = std::move(pending.handle);
        if (auto made = renderer.create_handle_texture(*handle_); !made) return made;
    }
    if (pending.picture) {
        shown_ = std::make_shared<const decoder::DecodedPicture>(std::move(*pending.picture));
        const std::size_t slot = next_slot_;
        next_slot_ = (next_slot_ + 1) % kPictureSlots;
        if (auto uploaded = renderer.upload_nv12(*shown_, slot); !uploaded) return uploaded;
        renderer.select_picture(slot);
    }
    const FrameLayout frame = layout_ ? layout_(width, height) : FrameLayout{};
    auto drawn = renderer.draw_frame(frame.menu_button, frame.sync_interval, frame.video_rect);
    if (pending.picture && drawn && runtime::stage_log::enabled()) {
        runtime::stage_log::record("painted", shown_->rtp_timestamp, runtime::now());
    }
    return drawn;
}

void WindowPresenter::paint_gl(unsigned framebuffer, std::uint32_t width, std::uint32_t height) {
    Pending pending = take_pending();
    if (!gl_) {
        auto made = GlRenderer::create_in_current_context();
        if (!made) {
            record(fail(std::move(made.error())));
            return;
        }
        gl_ = std::move(*made);
        refill(pending);
    }
    gl_->set_target(framebuffer, width, height);
    record(draw(*gl_, std::move(pending), width, height));
}

void WindowPresenter::release_gl() { gl_.reset(); }

const platform::window::BgraImage* WindowPresenter::paint_cairo(std::uint32_t width, std::uint32_t height) {
    Pending pending = take_pending();
    if (!fallback_ || fallback_width_ != width || fallback_height_ != height) {
        auto made = fallback::FallbackRenderer::create(width, height);
        if (!made) {
            record(fail(std::move(made.error())));
            return nullptr;
        }
        fallback_ = std::make_unique<fallback::FallbackRenderer>(std::move(*made));
        fallback_width_ = width;
        fallback_height_ = height;
        refill(pending);
    }
    return draw_and_read(*fallback_, std::move(pending), width, height);
}

const platform::window::BgraImage* WindowPresenter::paint_gl_offscreen(std::uint32_t width, std::uint32_t height) {
    if (!gl_thread_) gl_thread_ = std::make_unique<GlThread>();
    const platform::window::BgraImage* image = nullptr;
    gl_thread_->run([&] { image = paint_offscreen_here(width, height); });
    return image;
}

const platform::window::BgraImage* WindowPresenter::paint_offscreen_here(std::uint32_t width, std::uint32_t height) {
    Pending pending = take_pending();
    if (!offscreen_ || offscreen_->width() != width || offscreen_->height() != height) {
        offscreen_.reset();
        auto made = GlRenderer::create(width, height);
        if (!made) {
            record(fail(std::move(made.error())));
            return nullptr;
        }
        offscreen_ = std::move(*made);
        refill(pending);
    }
    return draw_and_read(*offscreen_, std::move(pending), width, height);
}

void WindowPresenter::refill(Pending& pending) const {
    if (!pending.picture && shown_) pending.picture = *shown_;
    if (!pending.handle && handle_) pending.handle = handle_;
}

template <typename Readable>
const platform::window::BgraImage* WindowPresenter::draw_and_read(Readable& renderer, Pending pending, std::uint32_t width,
                                                                  std::uint32_t height) {
    if (auto drawn = draw(renderer, std::move(pending), width, height); !drawn) {
        record(std::move(drawn));
        return nullptr;
    }
    if (auto read = renderer.read_pixels_into(image_.pixels); !read) {
        record(std::move(read));
        return nullptr;
    }
    image_.width = renderer.width();
    image_.height = renderer.height();
    record({});
    return &image_;
}

}  // namespace quillmarsh::viewer::render
