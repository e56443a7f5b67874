#include "win/render/renderer.hpp"

#include "win/fallback/fallback_renderer.hpp"
#include "win/render/gl_renderer.hpp"

namespace quillmarsh::viewer::render {

Result<std::unique_ptr<Renderer>> create_windowless_renderer(std::uint32_t width, std::uint32_t height,
                                                             bool force_fallback) {
    if (!force_fallback) {
        if (auto gl = GlRenderer::create(width, height)) return std::unique_ptr<Renderer>(std::move(*gl));
    }
    auto fallback = fallback::FallbackRenderer::create(width, height);
    if (!fallback) return fail(std::move(fallback.error()));
    return std::unique_ptr<Renderer>(std::make_unique<fallback::FallbackRenderer>(std::move(*fallback)));
}

}  // namespace quillmarsh::viewer::render
