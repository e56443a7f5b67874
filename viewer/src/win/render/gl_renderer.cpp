#include "win/render/gl_renderer.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>

#include "win/render/color_constants.hpp"
#include "win/render/gl_shaders.hpp"

namespace quillmarsh::viewer::render {

struct GlRenderer::Egl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    ~Egl() {
        if (context != EGL_NO_CONTEXT) {
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(display, context);
        }
        // The display stays initialised: Mesa shares it between every user in the process.
    }
};

namespace {

// The first EGL device's display rather than Mesa's surfaceless one: that one is shared by every user in
// the process, and the web view terminates it once while it looks for a display of its own, which would
// leave a context drawing on it without a display.
EGLDisplay own_display() {
    if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_device_enumeration")) {
        EGLDeviceEXT device = nullptr;
        EGLint count = 0;
        if (eglQueryDevicesEXT(1, &device, &count) && count == 1) {
            EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
            if (display != EGL_NO_DISPLAY) return display;
        }
    }
    return eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

}  // namespace

Result<std::unique_ptr<GlRenderer>> GlRenderer::create(std::uint32_t width, std::uint32_t height) {
    auto egl = std::make_unique<Egl>();
    egl->display = own_display();
    EGLint major = 0, minor = 0;
    if (egl->display == EGL_NO_DISPLAY || !eglInitialize(egl->display, &major, &minor)) return fail("no GL display");
    if (!eglBindAPI(EGL_OPENGL_API)) return fail("no OpenGL API");
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    egl->context = eglCreateContext(egl->display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (egl->context == EGL_NO_CONTEXT) return fail("no GL 3.3 context");
    std::unique_ptr<GlRenderer> renderer(new GlRenderer(std::move(egl), std::max(width, 1u), std::max(height, 1u)));
    if (auto ready = renderer->set_up(); !ready) return fail(std::move(ready.error()));
    return renderer;
}

Result<std::unique_ptr<GlRenderer>> GlRenderer::create_in_current_context() {
    std::unique_ptr<GlRenderer> renderer(new GlRenderer(nullptr, 1, 1));
    if (auto ready = renderer->set_up(); !ready) return fail(std::move(ready.error()));
    return renderer;
}

void GlRenderer::set_target(unsigned framebuffer, std::uint32_t width, std::uint32_t height) {
    framebuffer_ = framebuffer;
    width_ = std::max(width, 1u);
    height_ = std::max(height, 1u);
}

GlRenderer::GlRenderer(std::unique_ptr<Egl> egl, std::uint32_t width, std::uint32_t height)
    : egl_(std::move(egl)), width_(width), height_(height) {}

void GlRenderer::make_current() {
    if (egl_) eglMakeCurrent(egl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, egl_->context);
}

Result<void> GlRenderer::set_up() {
    make_current();
    if (egl_) {
        glGenTextures(1, &target_);
        glBindTexture(GL_TEXTURE_2D, target_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), 0, GL_BGRA,
                     GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return fail("no render target");
    }
    glGenVertexArrays(1, &vertex_array_);
    auto picture = build_program(kPictureVertexSource, kPictureFragmentSource);
    if (!picture) return fail(std::move(picture.error()));
    picture_program_ = *picture;
    auto overlay = build_program(kOverlayVertexSource, kOverlayFragmentSource);
    if (!overlay) return fail(std::move(overlay.error()));
    overlay_program_ = *overlay;
    glUseProgram(picture_program_);
    glUniform1i(glGetUniformLocation(picture_program_, "luma"), 0);
    glUniform1i(glGetUniformLocation(picture_program_, "chroma"), 1);
    glUniformBlockBinding(picture_program_, glGetUniformBlockIndex(picture_program_, "Color"), 0);
    rect_location_ = glGetUniformLocation(picture_program_, "rect");
    glUseProgram(overlay_program_);
    glUniform1i(glGetUniformLocation(overlay_program_, "image"), 0);
    quad_location_ = glGetUniformLocation(overlay_program_, "quad");
    glGenBuffers(1, &color_buffer_);
    glBindBuffer(GL_UNIFORM_BUFFER, color_buffer_);
    glBufferData(GL_UNIFORM_BUFFER, 64, nullptr, GL_DYNAMIC_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, color_buffer_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    return {};
}

GlRenderer::~GlRenderer() {
    make_current();
    for (auto& slot : slots_) {
        if (slot.filled) {
            const GLuint textures[2] = {slot.luma, slot.chroma};
            glDeleteTextures(2, textures);
        }
    }
    if (handle_ != 0) glDeleteTextures(1, &handle_);
    glDeleteBuffers(1, &color_buffer_);
    glDeleteProgram(picture_program_);
    glDeleteProgram(overlay_program_);
    glDeleteVertexArrays(1, &vertex_array_);
    if (egl_) {
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteTextures(1, &target_);
    }
}

namespace {

GLuint make_texture(GLint internal, GLenum format, std::uint32_t w, std::uint32_t h, GLint filter) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, format, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

}  // namespace

Result<void> GlRenderer::upload_nv12(const decoder::DecodedPicture& picture, std::size_t index) {
    make_current();
    Slot& slot = slots_.at(index);
    const bool gpu = picture.texture != nullptr;
    if (!slot.filled || slot.gpu != gpu || slot.width != picture.width || slot.height != picture.height) {
        if (slot.filled) {
            const GLuint old[2] = {slot.luma, slot.chroma};
            glDeleteTextures(2, old);
        }
        slot.luma = make_texture(GL_R8, GL_RED, picture.width, picture.height, GL_LINEAR);
        slot.chroma = make_texture(GL_RG8, GL_RG, picture.width / 2, picture.height / 2, GL_LINEAR);
        slot.filled = true;
        slot.gpu = gpu;
        slot.width = picture.width;
        slot.height = picture.height;
        slot_textures_made_ += 1;
    }
    slot.matrix = picture.matrix;
    slot.full_range = picture.full_range;
    if (gpu) return upload_texture(slot, *picture.texture);
    if (picture.nv12.size() != std::size_t{picture.width} * (picture.height + picture.height / 2)) {
        return fail("short software NV12 picture");
    }
    glBindTexture(GL_TEXTURE_2D, slot.luma);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(picture.width), static_cast<GLsizei>(picture.height), GL_RED,
                    GL_UNSIGNED_BYTE, picture.nv12.data());
    glBindTexture(GL_TEXTURE_2D, slot.chroma);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(picture.width / 2), static_cast<GLsizei>(picture.height / 2),
                    GL_RG, GL_UNSIGNED_BYTE, picture.nv12.data() + std::size_t{picture.width} * picture.height);
    return {};
}

// The device's NV12 texture: luma rows, then chroma rows behind its (coded) rows, `row_pitch` apart.
Result<void> GlRenderer::upload_texture(const Slot& slot, const platform::d3d11::Texture& t) {
    const std::uint32_t pitch = t.row_pitch(), rows = t.desc().height;
    if (t.desc().format != platform::d3d11::Format::NV12 || pitch < slot.width || rows < slot.height) {
        return fail("invalid NV12 texture");
    }
    const std::uint8_t* pixels = t.pixels().data();
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch));
    glBindTexture(GL_TEXTURE_2D, slot.luma);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(slot.width), static_cast<GLsizei>(slot.height), GL_RED,
                    GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch / 2));
    glBindTexture(GL_TEXTURE_2D, slot.chroma);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(slot.width / 2), static_cast<GLsizei>(slot.height / 2), GL_RG,
                    GL_UNSIGNED_BYTE, pixels + std::size_t{pitch} * rows);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return {};
}

void GlRenderer::select_picture(std::size_t index) {
    const Slot& slot = slots_.at(index);
    if (!slot.filled) return;
    const std::pair<std::uint8_t, bool> description{slot.matrix == 1 ? 1 : 0, slot.full_range != 0};
    if (color_cache_ != description) {
        make_current();
        const ColorConstants constants = color_constants(slot.matrix, slot.full_range);
        glBindBuffer(GL_UNIFORM_BUFFER, color_buffer_);
        glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(constants), constants.data());
        color_cache_ = description;
        color_writes_ += 1;
    }
    current_ = index;
}

Result<void> GlRenderer::create_handle_texture(const HandleOverlay& overlay) {
    make_current();
    if (handle_ != 0) glDeleteTextures(1, &handle_);
    handle_ = 0;
    const auto& image = overlay.image;
    if (!image || image->width == 0 || image->height == 0) return {};
    if (image->bgra.size() != std::size_t{image->width} * image->height * 4) return fail("handle texture");
    handle_ = make_texture(GL_RGBA8, GL_BGRA, image->width, image->height, GL_NEAREST);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(image->width), static_cast<GLsizei>(image->height), GL_BGRA,
                    GL_UNSIGNED_BYTE, image->bgra.data());
    handle_rect_ = overlay.rect;
    return {};
}

std::array<float, 4> GlRenderer::clip_rect(double x, double y, double w, double h) const {
    const float l = static_cast<float>(x), t = static_cast<float>(y), r = static_cast<float>(x + w), b = static_cast<float>(y + h);
    const float W = static_cast<float>(width_), H = static_cast<float>(height_);
    return {2 * l / W - 1, 1 - 2 * t / H, 2 * r / W - 1, 1 - 2 * b / H};
}

// Writes the colour as it is, like a render-target clear; GL counts rows from the bottom.
void GlRenderer::clear_rect(const PixelRect& r, const std::array<float, 4>& rgba) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(r[0], static_cast<GLint>(height_) - r[3], r[2] - r[0], r[3] - r[1]);
    glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

Result<void> GlRenderer::draw_frame(std::optional<PixelRect> menu_button, std::uint32_t,
                                    std::optional<VideoRect> video_rect) {
    make_current();
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindVertexArray(vertex_array_);
    if (current_) {
        const Slot& slot = slots_[*current_];
        const VideoRect rect = video_rect.value_or(fitted_rect(slot.width, slot.height, width_, height_));
        const auto clip = clip_rect(rect.x, rect.y, rect.width, rect.height);
        glUseProgram(picture_program_);
        glUniform4fv(rect_location_, 1, clip.data());
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, slot.luma);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, slot.chroma);
        glActiveTexture(GL_TEXTURE0);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    if (handle_ != 0) {
        const auto& r = handle_rect_;
        const auto clip = clip_rect(r[0], r[1], double(r[2]) - r[0], double(r[3]) - r[1]);
        glUseProgram(overlay_program_);
        glUniform4fv(quad_location_, 1, clip.data());
        glBindTexture(GL_TEXTURE_2D, handle_);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);  // premultiplied
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisable(GL_BLEND);
    }
    if (menu_button) {
        const auto rects = menu_button_rects(*menu_button);
        clear_rect(rects[0], {0.1f, 0.1f, 0.12f, 0.92f});
        for (int i = 1; i < 4; ++i) clear_rect(rects[i], {1, 1, 1, 1});
    }
    glFlush();
    return {};
}

Result<ReadbackImage> GlRenderer::read_pixels() {
    ReadbackImage image{width_, height_, {}};
    if (auto read = read_pixels_into(image.pixels); !read) return fail(std::move(read.error()));
    return image;
}

// GL counts rows from the bottom: the rows are swapped in place after the read.
Result<void> GlRenderer::read_pixels_into(std::vector<std::uint8_t>& pixels) {
    make_current();
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    const std::size_t row = std::size_t{width_} * 4;
    pixels.resize(row * height_);
    glReadPixels(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    for (std::uint32_t y = 0; y < height_ / 2; ++y) {
        std::uint8_t* top = pixels.data() + y * row;
        std::swap_ranges(top, top + row, pixels.data() + (height_ - 1 - y) * row);
    }
    return {};
}

}  // namespace quillmarsh::viewer::render
