// Each renderer's own work for one 1080p picture in a 1920x1080 target, as the session window does it
// on a cairo surface: the NV12 upload, the draw and the readback into the window's kept image (readback
// 2), beside a readback into a new image per picture (1), which costs more than the drawing here. The
// fallback also draws it scaled into a 1280x720 window, the session window's size in the glass bench. The
// GL renderer runs on whatever GL the machine has (Mesa's software rasteriser here); its case without
// readback (0) waits for the draw with glFinish.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include "win/fallback/fallback_renderer.hpp"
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

template <class R>
void draw_pictures(benchmark::State& state, R& renderer, int readback) {
    const auto p = picture();
    std::vector<std::uint8_t> kept;
    std::size_t slot = 0;
    for (auto _ : state) {
        if (!renderer.upload_nv12(p, slot)) state.SkipWithError("upload");
        renderer.select_picture(slot);
        if (!renderer.draw_frame(std::nullopt, 1, std::nullopt)) state.SkipWithError("draw");
        if (readback == 1) {
            auto image = renderer.read_pixels();
            if (!image) state.SkipWithError("readback");
            benchmark::DoNotOptimize(image);
        } else if (readback == 2) {
            if (!renderer.read_pixels_into(kept)) state.SkipWithError("readback");
            benchmark::DoNotOptimize(kept.data());
        } else {
            glFinish();  // the renderer's context stays current on this thread
        }
        slot = (slot + 1) % render::kPictureSlots;
    }
}

void BM_GlPicture1080p(benchmark::State& state) {
    auto renderer = render::GlRenderer::create(kWidth, kHeight);
    if (!renderer) {
        state.SkipWithError(renderer.error().chain_text().c_str());
        return;
    }
    draw_pictures(state, **renderer, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_GlPicture1080p)->ArgName("readback")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FallbackPicture1080p(benchmark::State& state) {
    auto renderer = fallback::FallbackRenderer::create(kWidth, kHeight);
    if (!renderer) {
        state.SkipWithError(renderer.error().chain_text().c_str());
        return;
    }
    draw_pictures(state, *renderer, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_FallbackPicture1080p)->ArgName("readback")->DenseRange(1, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FallbackPicture1080pIn720p(benchmark::State& state) {
    auto renderer = fallback::FallbackRenderer::create(1280, 720);
    if (!renderer) {
        state.SkipWithError(renderer.error().chain_text().c_str());
        return;
    }
    draw_pictures(state, *renderer, 2);
}
BENCHMARK(BM_FallbackPicture1080pIn720p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
