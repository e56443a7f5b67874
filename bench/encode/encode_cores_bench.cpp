// Encode time of one 1080p synthetic picture through the stand-in hardware encoder (the Media
// Foundation transform over x264) and through that x264 alone, on 1, 4 and all cores, as p50 and p99:
// at 60 frames a second the load monitor keeps 1080 lines while a picture takes well under 16.7 ms.

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <sched.h>

#include "capture/capture_gpu.hpp"
#include "capture/nv12_converter.hpp"
#include "capture/synthetic_picture.hpp"
#include "encode/media_foundation_encoder.hpp"
#include "quillmarsh/platform/simulated_video_encoder.hpp"
#include "quillmarsh/runtime/clock.hpp"

namespace {

using namespace quillmarsh;
using namespace quillmarsh::host;
namespace d3d11 = platform::d3d11;

constexpr std::uint32_t kWidth = 1920, kHeight = 1080, kFps = 60, kKbps = 8000, kPictures = 8;

// The calling thread, and the encoder threads it starts from now on, run on the first `cores` cores.
void use_cores(benchmark::State& state) {
    const auto cores = static_cast<unsigned>(state.range(0));
    cpu_set_t set;
    CPU_ZERO(&set);
    for (unsigned c = 0; c < std::min(cores, std::thread::hardware_concurrency()); ++c) CPU_SET(c, &set);
    sched_setaffinity(0, sizeof set, &set);
}

void reset_cores() {
    cpu_set_t all;
    CPU_ZERO(&all);
    for (unsigned c = 0; c < std::thread::hardware_concurrency(); ++c) CPU_SET(c, &all);
    sched_setaffinity(0, sizeof all, &all);
}

d3d11::DevicePair intel_gpu() {
    auto simulated = d3d11::simulated_gpu();
    simulated.vendor_id = 0x8086;
    d3d11::set_simulated_gpu(simulated);
    return *capture::create_capture_gpu(*d3d11::create_device());
}

std::vector<std::uint8_t> synthetic(std::uint32_t index) {
    return capture::draw_synthetic_picture({kWidth, kHeight, float(index) / kFps, index, false, index * 16});
}

template <class Encode>
void measure(benchmark::State& state, Encode&& encode_one) {
    std::vector<double> ms;
    std::uint32_t index = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        encode_one(index++ % kPictures);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return;
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

void BM_MediaFoundationOnCores(benchmark::State& state) {
    use_cores(state);
    auto gpu = intel_gpu();
    std::vector<capture::CapturedPicture> pictures;
    for (std::uint32_t i = 0; i < kPictures; ++i)
        pictures.push_back({*capture::upload_bgra(gpu, kWidth, kHeight, synthetic(i)), {}, i + 1, kWidth, kHeight});
    auto encoder = encode::activate_mft_encoder({kWidth, kHeight, kFps, kKbps}, gpu, config::EncoderPreference::Auto);
    if (!encoder) {
        state.SkipWithError(encoder.error().chain_text().c_str());
        return reset_cores();
    }
    measure(state, [&](std::uint32_t i) {
        pictures[i].captured_at = runtime::now();
        auto first = (*encoder)->encode_frame(pictures[i], false);
        if (!first) std::abort();
        if (*first) return;
        for (;;) {
            auto out = (*encoder)->drain();
            if (!out) std::abort();
            if (*out) return;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    reset_cores();
}

void BM_X264StandInOnCores(benchmark::State& state) {
    use_cores(state);
    auto gpu = intel_gpu();
    auto converter = capture::create_video_processor(gpu, kWidth, kHeight, kWidth, kHeight, kFps);
    std::vector<d3d11::TexturePtr> nv12;
    for (std::uint32_t i = 0; i < kPictures; ++i) {
        auto bgra = capture::upload_bgra(gpu, kWidth, kHeight, synthetic(i));
        nv12.push_back(*(*converter)->convert_to_nv12(*(*bgra)->texture));
    }
    auto encoder = platform::simulated::make_x264(kWidth, kHeight, kFps, kKbps);
    std::int64_t pts = 0;
    measure(state, [&](std::uint32_t i) { benchmark::DoNotOptimize(encoder->encode(*nv12[i]->header(), false, pts++)); });
    reset_cores();
}

BENCHMARK(BM_MediaFoundationOnCores)->Arg(1)->Arg(4)->Arg(8)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X264StandInOnCores)->Arg(1)->Arg(4)->Arg(8)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
