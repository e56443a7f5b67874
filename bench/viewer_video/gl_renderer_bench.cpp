// The GL renderer's own work for one 1080p picture in a 1920x1080 target, on whatever GL the machine
// has (Mesa's software rasteriser here): the NV12 upload and the draw, waited for with glFinish; then
// the same with the renderer's readback.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include "win/render/gl_renderer.hpp"

namespace {

using namespace quillmarsh::viewer;

constexpr std::uint32_t kWidth = 1920, kHeight = 1080;

decoder::DecodedPicture picture() {
    decoder::DecodedPicture p;
    p.width = kWidth;
    p.height = kHeight;
    p.nv12.resize(std::size_t{kWidth} * kHeight * 3 / 2);
    for (std::size_t i = 0; i < p.nv12.size(); ++i) p.nv12[i] = static_cast<std::uint8_t>(i * 7);
    return p;
}

void BM_GlPicture1080p(benchmark::State& state) {
    const bool readback = state.range(0) == 1;
    auto renderer = render::GlRenderer::create(kWidth, kHeight);
    if (!renderer) {
        state.SkipWithError(renderer.error().chain_text().c_str());
        return;
    }
    const auto p = picture();
    std::size_t slot = 0;
    for (auto _ : state) {
        if (!(*renderer)->upload_nv12(p, slot)) state.SkipWithError("upload");
        (*renderer)->select_picture(slot);
        if (!(*renderer)->draw_frame(std::nullopt, 1, std::nullopt)) state.SkipWithError("draw");
        if (readback) {
            auto pixels = (*renderer)->read_pixels();
            if (!pixels) state.SkipWithError("readback");
            benchmark::DoNotOptimize(pixels);
        } else {
            glFinish();  // the renderer's context stays current on this thread
        }
        slot = (slot + 1) % render::kPictureSlots;
    }
}
BENCHMARK(BM_GlPicture1080p)->ArgName("readback")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
