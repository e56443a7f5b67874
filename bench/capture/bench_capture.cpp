// Per frame on one core, p50 and p99: BGRA 1920x1080 to NV12 on the capture device, and a whole
// capture (XShm grab of a 1080p Xvfb monitor, GPU snapshot, NV12 conversion).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "capture/capture_gpu.hpp"
#include "capture/nv12_converter.hpp"
#include "capture/start_capture.hpp"
#include "capture/xvfb_screen.hpp"

namespace {

namespace capture = quillmarsh::host::capture;
namespace d3d11 = quillmarsh::platform::d3d11;
using Clock = std::chrono::steady_clock;

void report_percentiles(benchmark::State& state, std::vector<double>& ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

void BM_BgraToNv12_1080p(benchmark::State& state) {
    auto gpu = capture::create_capture_gpu(*d3d11::create_device());
    std::vector<std::uint8_t> bgra(1920 * 1080 * 4);
    for (std::size_t i = 0; i < bgra.size(); ++i) bgra[i] = static_cast<std::uint8_t>(i * 31);
    auto picture = capture::upload_bgra(*gpu, 1920, 1080, bgra);
    auto converter = capture::create_video_processor(*gpu, 1920, 1080, 1920, 1080, 60);
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto nv12 = (*converter)->convert_to_nv12(*(*picture)->texture);
        benchmark::DoNotOptimize(nv12);
        const auto took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        ms.push_back(took);
        state.SetIterationTime(took / 1000);
    }
    report_percentiles(state, ms);
}
BENCHMARK(BM_BgraToNv12_1080p)->UseManualTime()->Unit(benchmark::kMillisecond);

// From a redraw of the X display to the NV12 texture of the picture that shows it (the manual time
// leaves out the pause between frames).
void BM_CaptureToNv12_1080p(benchmark::State& state) {
    capture::testing::XvfbScreen x(1920, 1080);
    if (!x.ok()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    ::setenv("DISPLAY", x.name().c_str(), 1);
    ::unsetenv("QUILLMARSH_SYNTHETIC");
    auto machine = capture::default_capture_machine();
    machine.is_secure_desktop = [] { return false; };
    auto source = capture::start_capture({.display = 0, .frame_rate = 240, .capture_cursor = false}, machine);
    if (!source) {
        state.SkipWithError("no capture");
        return;
    }
    auto receiver = (*source)->subscribe();
    std::unique_ptr<capture::Nv12Converter> converter;
    std::uint64_t seen = 0;
    std::vector<double> ms;
    unsigned long colour = 0;
    for (auto _ : state) {
        // Past the minimum update interval, so the figure is the work and not the rate limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        const auto start = Clock::now();
        x.fill(0, 0, 64, 64, colour++ & 0xFFFFFF);
        capture::PictureSlot picture;
        while (!(picture = receiver.take()) || picture->sequence == seen) std::this_thread::yield();
        seen = picture->sequence;
        const auto& gpu = *std::get<capture::GpuPicturePtr>(picture->data);
        if (!converter) {
            converter = std::move(*capture::create_video_processor({gpu.device, gpu.context}, gpu.desc.width,
                                                                   gpu.desc.height, 1920, 1080, 240));
        }
        auto nv12 = converter->convert_to_nv12(*gpu.texture);
        benchmark::DoNotOptimize(nv12);
        const auto took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        ms.push_back(took);
        state.SetIterationTime(took / 1000);
    }
    report_percentiles(state, ms);
}
BENCHMARK(BM_CaptureToNv12_1080p)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
