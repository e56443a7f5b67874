#include "win/fallback/fallback_renderer.hpp"

#include <cairo.h>
#include <libyuv/convert_argb.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quillmarsh::viewer::fallback {
namespace {

const libyuv::YuvConstants* conversion(std::uint8_t matrix, bool full_range) {
    if (matrix == 1) return full_range ? &libyuv::kYuvF709Constants : &libyuv::kYuvH709Constants;
    return full_range ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
}

std::uint8_t unit_byte(double v) { return static_cast<std::uint8_t>(v * 255 + 0.5); }

}  // namespace

Result<FallbackRenderer> FallbackRenderer::create(std::uint32_t width, std::uint32_t height) {
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
    if (cairo_surface_status(target) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(target);
        return fail("no render target");
    }
    return FallbackRenderer(target, width, height);
}

FallbackRenderer::FallbackRenderer(cairo_surface_t* target, std::uint32_t width, std::uint32_t height)
    : target_(target), width_(width), height_(height) {}

FallbackRenderer::FallbackRenderer(FallbackRenderer&& o) noexcept
    : target_(std::exchange(o.target_, nullptr)),
      width_(o.width_),
      height_(o.height_),
      slots_(std::move(o.slots_)),
      current_(o.current_),
      color_cache_(o.color_cache_),
      color_writes_(o.color_writes_),
      handle_(std::exchange(o.handle_, nullptr)),
      handle_rect_(o.handle_rect_),
      handle_pixels_(std::move(o.handle_pixels_)),
      bgra_(std::move(o.bgra_)) {}

FallbackRenderer::~FallbackRenderer() {
    if (handle_ != nullptr) cairo_surface_destroy(handle_);
    if (target_ != nullptr) cairo_surface_destroy(target_);
}

Result<void> FallbackRenderer::upload_nv12(const decoder::DecodedPicture& picture, std::size_t index) {
    Slot& slot = slots_.at(index);
    const bool gpu = picture.texture != nullptr;
    if (!slot.filled || slot.gpu != gpu || slot.width != picture.width || slot.height != picture.height) {
        slot = Slot{true, gpu, picture.width, picture.height};
        slot_textures_made_ += 1;
    }
    slot.matrix = picture.matrix;
    slot.full_range = picture.full_range;
    if (gpu) {
        // Luma rows, then chroma rows behind the texture's (coded) rows.
        const auto& t = *picture.texture;
        const std::uint32_t pitch = t.row_pitch(), rows = t.desc().height;
        if (t.desc().format != platform::d3d11::Format::NV12 || pitch < picture.width || rows < picture.height) {
            return fail("invalid NV12 texture");
        }
        slot.nv12.resize(std::size_t{picture.width} * (picture.height + picture.height / 2));
        const std::uint8_t* from = t.pixels().data();
        std::uint8_t* to = slot.nv12.data();
        for (std::uint32_t row = 0; row < picture.height + picture.height / 2; ++row, to += picture.width) {
            const std::uint32_t source_row = row < picture.height ? row : rows + (row - picture.height);
            std::memcpy(to, from + std::size_t{source_row} * pitch, picture.width);
        }
        return {};
    }
    const std::size_t expected = std::size_t{picture.width} * (picture.height + picture.height / 2);
    if (picture.nv12.size() != expected) return fail("short software NV12 picture");
    slot.nv12 = picture.nv12;
    return {};
}

void FallbackRenderer::select_picture(std::size_t index) {
    const Slot& slot = slots_.at(index);
    if (!slot.filled) return;
    const std::pair<std::uint8_t, bool> description{slot.matrix == 1 ? 1 : 0, slot.full_range != 0};
    if (color_cache_ != description) {
        color_cache_ = description;
        color_writes_ += 1;
    }
    current_ = index;
}

Result<void> FallbackRenderer::create_handle_texture(const render::HandleOverlay& overlay) {
    if (handle_ != nullptr) cairo_surface_destroy(handle_);
    handle_ = nullptr;
    const auto& image = overlay.image;
    if (!image || image->width == 0 || image->height == 0) return {};
    if (image->bgra.size() != std::size_t{image->width} * image->height * 4) return fail("handle texture");
    handle_pixels_ = image->bgra;  // cairo's ARGB32 is premultiplied BGRA in memory, rows 4 x width apart here
    handle_ = cairo_image_surface_create_for_data(handle_pixels_.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(image->width),
                                                  static_cast<int>(image->height), static_cast<int>(image->width * 4));
    if (cairo_surface_status(handle_) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(handle_);
        handle_ = nullptr;
        return fail("handle view");
    }
    handle_rect_ = overlay.rect;
    return {};
}

// A picture shown at its own size on whole pixels inside the frame: converted straight into the frame, which
// is what scaling by one would give, without a picture's worth of pixels more to write and read a frame.
bool FallbackRenderer::draw_picture_unscaled(const Slot& slot, const render::VideoRect& rect) {
    if (rect.width != slot.width || rect.height != slot.height || rect.x != std::floor(rect.x) ||
        rect.y != std::floor(rect.y) || rect.x < 0 || rect.y < 0 || rect.x + rect.width > width_ ||
        rect.y + rect.height > height_) {
        return false;
    }
    const int w = static_cast<int>(slot.width), h = static_cast<int>(slot.height);
    cairo_surface_flush(target_);
    const int stride = cairo_image_surface_get_stride(target_);
    std::uint8_t* to = cairo_image_surface_get_data(target_) + static_cast<std::size_t>(rect.y) * stride +
                       static_cast<std::size_t>(rect.x) * 4;
    const std::uint8_t* y = slot.nv12.data();
    const std::uint8_t* uv = y + std::size_t{slot.width} * slot.height;
    libyuv::NV12ToARGBMatrix(y, w, uv, w, to, stride, conversion(slot.matrix, slot.full_range != 0), w, h);
    cairo_surface_mark_dirty(target_);
    return true;
}

void FallbackRenderer::draw_picture(const Slot& slot, const render::VideoRect& rect) {
    if (draw_picture_unscaled(slot, rect)) return;
    const int w = static_cast<int>(slot.width), h = static_cast<int>(slot.height);
    bgra_.resize(std::size_t{slot.width} * slot.height * 4);
    const std::uint8_t* y = slot.nv12.data();
    const std::uint8_t* uv = y + std::size_t{slot.width} * slot.height;
    libyuv::NV12ToARGBMatrix(y, w, uv, w, bgra_.data(), w * 4, conversion(slot.matrix, slot.full_range != 0), w, h);
    cairo_surface_t* picture = cairo_image_surface_create_for_data(bgra_.data(), CAIRO_FORMAT_RGB24, w, h, w * 4);
    cairo_t* cr = cairo_create(target_);
    cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
    cairo_clip(cr);
    cairo_translate(cr, rect.x, rect.y);
    cairo_scale(cr, rect.width / w, rect.height / h);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(picture);
}

void FallbackRenderer::draw_handle() {
    const auto& r = handle_rect_;
    const double w = r[2] - r[0], h = r[3] - r[1];
    if (w <= 0 || h <= 0) return;
    cairo_t* cr = cairo_create(target_);
    cairo_rectangle(cr, r[0], r[1], w, h);
    cairo_clip(cr);
    cairo_translate(cr, r[0], r[1]);
    cairo_scale(cr, w / cairo_image_surface_get_width(handle_), h / cairo_image_surface_get_height(handle_));
    cairo_set_source_surface(cr, handle_, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);  // the handle's colours are premultiplied
    cairo_paint(cr);
    cairo_destroy(cr);
}

// Writes the colour as it is, like a render-target clear: no blending, no premultiplying.
void FallbackRenderer::clear_rect(const render::PixelRect& r, const std::array<std::uint8_t, 4>& bgra) {
    cairo_surface_flush(target_);
    std::uint8_t* data = cairo_image_surface_get_data(target_);
    const int stride = cairo_image_surface_get_stride(target_);
    const int left = std::max(r[0], 0), right = std::min<std::int32_t>(r[2], static_cast<std::int32_t>(width_));
    const int top = std::max(r[1], 0), bottom = std::min<std::int32_t>(r[3], static_cast<std::int32_t>(height_));
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) std::memcpy(data + y * stride + x * 4, bgra.data(), 4);
    }
    cairo_surface_mark_dirty(target_);
}

// Black where the picture does not cover every pixel whole: clearing the whole frame first took about
// 1 ms of the main loop a 1080p picture, all of it painted over at once.
void FallbackRenderer::clear_around(const render::VideoRect& rect) {
    const auto w = static_cast<std::int32_t>(width_), h = static_cast<std::int32_t>(height_);
    const auto edge = [](double v, std::int32_t limit) {
        if (!(v > 0)) return 0;
        return v >= limit ? limit : static_cast<std::int32_t>(v);
    };
    const std::int32_t left = edge(std::ceil(rect.x), w), top = edge(std::ceil(rect.y), h);
    const std::int32_t right = std::max(edge(std::floor(rect.x + rect.width), w), left);
    const std::int32_t bottom = std::max(edge(std::floor(rect.y + rect.height), h), top);
    constexpr std::array<std::uint8_t, 4> kBlack{0, 0, 0, 255};
    clear_rect({0, 0, w, top}, kBlack);
    clear_rect({0, bottom, w, h}, kBlack);
    clear_rect({0, top, left, bottom}, kBlack);
    clear_rect({right, top, w, bottom}, kBlack);
}

Result<void> FallbackRenderer::draw_frame(std::optional<render::PixelRect> menu_button, std::uint32_t,
                                          std::optional<render::VideoRect> video_rect) {
    if (current_) {
        const Slot& slot = slots_[*current_];
        const render::VideoRect rect = video_rect.value_or(render::fitted_rect(slot.width, slot.height, width_, height_));
        clear_around(rect);
        draw_picture(slot, rect);
    } else {
        clear_rect({0, 0, static_cast<std::int32_t>(width_), static_cast<std::int32_t>(height_)}, {0, 0, 0, 255});
    }
    if (handle_ != nullptr) draw_handle();
    if (menu_button) {
        const auto rects = render::menu_button_rects(*menu_button);
        clear_rect(rects[0], {unit_byte(0.12), unit_byte(0.1), unit_byte(0.1), unit_byte(0.92)});
        for (int i = 1; i < 4; ++i) clear_rect(rects[i], {255, 255, 255, 255});
    }
    cairo_surface_flush(target_);
    return {};
}

Result<render::ReadbackImage> FallbackRenderer::read_pixels() {
    render::ReadbackImage image{width_, height_, {}};
    if (auto read = read_pixels_into(image.pixels); !read) return fail(std::move(read.error()));
    return image;
}

Result<void> FallbackRenderer::read_pixels_into(std::vector<std::uint8_t>& pixels) {
    cairo_surface_flush(target_);
    const std::uint8_t* data = cairo_image_surface_get_data(target_);
    const int stride = cairo_image_surface_get_stride(target_);
    pixels.resize(std::size_t{width_} * height_ * 4);
    for (std::uint32_t y = 0; y < height_; ++y) {
        std::memcpy(pixels.data() + std::size_t{y} * width_ * 4, data + std::size_t{y} * stride, std::size_t{width_} * 4);
    }
    return {};
}

}  // namespace quillmarsh::viewer::fallback
