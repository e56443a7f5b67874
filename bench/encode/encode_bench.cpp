// Encode time of one 1080p synthetic picture per back-end, on one core, as p50 and p99; x264 and
// x265 alone on the same NV12 pictures show what the bridge and the fake drivers add. The stand-in
// hardware encoder and its x264 also run on 1, 4 and 8 cores: at 60 frames a second the load monitor
// keeps 1080 lines while a picture takes well under 16.7 ms.

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <sched.h>

#include "quillmarsh/testing/one_core.hpp"
#include "capture/capture_gpu.hpp"
#include "capture/nv12_converter.hpp"
#include "capture/synthetic_picture.hpp"
#include "encode/gpu_encoder.hpp"
#include "encode/media_foundation_encoder.hpp"
#include "encode/openh264_encoder.hpp"
#include "quillmarsh/platform/simulated_video_encoder.hpp"
#include "quillmarsh/platform/system_library.hpp"

namespace {

using namespace quillmarsh;
using namespace quillmarsh::host;
namespace d3d11 = platform::d3d11;

constexpr std::uint32_t kWidth = 1920, kHeight = 1080, kFps = 60, kKbps = 8000, kPictures = 8;

std::vector<std::uint8_t> synthetic(std::uint32_t index) {
    return capture::draw_synthetic_picture({kWidth, kHeight, float(index) / kFps, index, false, index * 16});
}

d3d11::DevicePair gpu_of(std::uint32_t vendor) {
    auto simulated = d3d11::simulated_gpu();
    simulated.vendor_id = vendor;
    d3d11::set_simulated_gpu(simulated);
    return *capture::create_capture_gpu(*d3d11::create_device());
}

void report(benchmark::State& state, std::vector<double>& ms) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return;
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

// Times one picture: encode_frame, then drain until its output is out.
template <class Encode>
void measure(benchmark::State& state, Encode&& encode_one) {
    std::vector<double> ms;
    std::uint32_t index = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        encode_one(index++ % kPictures);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    report(state, ms);
}

void await_output(encode::VideoEncoder& encoder, Result<std::optional<encode::EncoderOutput>> first) {
    if (!first) std::abort();
    if (*first) return;
    for (;;) {
        auto out = encoder.drain();
        if (!out) std::abort();
        if (*out) return;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

void BM_OpenH264(benchmark::State& state) {
    std::vector<capture::CapturedPicture> pictures;
    for (std::uint32_t i = 0; i < kPictures; ++i) {
        pictures.push_back({std::make_shared<const std::vector<std::uint8_t>>(synthetic(i)), {}, i + 1, kWidth, kHeight});
    }
    auto encoder = encode::create_openh264_encoder({kWidth, kHeight, kFps, kKbps});
    measure(state, [&](std::uint32_t i) {
        pictures[i].captured_at = runtime::now();
        if (!(*encoder)->encode_frame(pictures[i], false)) std::abort();
    });
}

std::vector<capture::CapturedPicture> gpu_pictures(const d3d11::DevicePair& gpu) {
    std::vector<capture::CapturedPicture> pictures;
    for (std::uint32_t i = 0; i < kPictures; ++i) {
        pictures.push_back({*capture::upload_bgra(gpu, kWidth, kHeight, synthetic(i)), {}, i + 1, kWidth, kHeight});
    }
    return pictures;
}

void gpu_backend(benchmark::State& state, const GpuEncoderBackend& backend, std::uint32_t vendor, bool hevc) {
    platform::set_system_folder(QUILLMARSH_FAKE_SYSTEM_FOLDER);
    auto gpu = gpu_of(vendor);
    auto pictures = gpu_pictures(gpu);
    auto encoder = encode::GpuEncoder::create(backend, {kWidth, kHeight, kFps, kKbps}, gpu, hevc);
    if (!encoder) {
        state.SkipWithError(encoder.error().chain_text().c_str());
        return;
    }
    measure(state, [&](std::uint32_t i) {
        pictures[i].captured_at = runtime::now();
        await_output(**encoder, (*encoder)->encode_frame(pictures[i], false));
    });
}

void BM_NvencH264(benchmark::State& s) { gpu_backend(s, quillmarsh_nvenc_h264_backend, 0x10DE, false); }
void BM_NvencH265(benchmark::State& s) { gpu_backend(s, quillmarsh_nvenc_h265_backend, 0x10DE, true); }
void BM_Amf(benchmark::State& s) { gpu_backend(s, quillmarsh_amf_backend, 0x1002, false); }

void BM_MediaFoundation(benchmark::State& state) {
    auto gpu = gpu_of(0x8086);
    auto pictures = gpu_pictures(gpu);
    auto encoder = encode::activate_mft_encoder({kWidth, kHeight, kFps, kKbps}, gpu, config::EncoderPreference::Auto);
    if (!encoder) {
        state.SkipWithError(encoder.error().chain_text().c_str());
        return;
    }
    measure(state, [&](std::uint32_t i) {
        pictures[i].captured_at = runtime::now();
        await_output(**encoder, (*encoder)->encode_frame(pictures[i], false));
    });
}

// The library alone on the NV12 pictures the converter makes, the reference for the overhead goal.
void library_alone(benchmark::State& state, bool hevc) {
    auto gpu = gpu_of(0x8086);
    auto converter = capture::create_video_processor(gpu, kWidth, kHeight, kWidth, kHeight, kFps);
    std::vector<d3d11::TexturePtr> nv12;
    for (std::uint32_t i = 0; i < kPictures; ++i) {
        auto bgra = capture::upload_bgra(gpu, kWidth, kHeight, synthetic(i));
        nv12.push_back(*(*converter)->convert_to_nv12(*(*bgra)->texture));
    }
    auto encoder = hevc ? platform::simulated::make_x265(kWidth, kHeight, kFps, kKbps)
                        : platform::simulated::make_x264(kWidth, kHeight, kFps, kKbps);
    std::int64_t pts = 0;
    measure(state, [&](std::uint32_t i) { benchmark::DoNotOptimize(encoder->encode(*nv12[i]->header(), false, pts++)); });
}

// The capture device's BGRA to NV12 conversion, which the GPU paths run once per picture.
void BM_ConversionAlone(benchmark::State& state) {
    auto gpu = gpu_of(0x8086);
    auto converter = capture::create_video_processor(gpu, kWidth, kHeight, kWidth, kHeight, kFps);
    auto pictures = gpu_pictures(gpu);
    measure(state, [&](std::uint32_t i) {
        const auto& picture = std::get<capture::GpuPicturePtr>(pictures[i].data);
        benchmark::DoNotOptimize((*converter)->convert_to_nv12(*picture->texture));
    });
}

void BM_X264Alone(benchmark::State& s) { library_alone(s, false); }
void BM_X265Alone(benchmark::State& s) { library_alone(s, true); }

// `body` on the first `state.range(0)` cores, with the encoder threads it starts, then back on the one core.
template <class Body>
void on_cores(benchmark::State& state, Body body) {
    cpu_set_t before;
    sched_getaffinity(0, sizeof before, &before);
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const auto wanted = std::min(static_cast<unsigned>(state.range(0)), std::thread::hardware_concurrency());
    for (unsigned c = 0; c < wanted; ++c) CPU_SET(c, &cores);
    sched_setaffinity(0, sizeof cores, &cores);
    body();
    sched_setaffinity(0, sizeof before, &before);
}

void BM_MediaFoundationOnCores(benchmark::State& s) { on_cores(s, [&] { BM_MediaFoundation(s); }); }
void BM_X264AloneOnCores(benchmark::State& s) { on_cores(s, [&] { library_alone(s, false); }); }

BENCHMARK(BM_OpenH264)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NvencH264)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Amf)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MediaFoundation)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X264Alone)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConversionAlone)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NvencH265)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X265Alone)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MediaFoundationOnCores)->Arg(1)->Arg(4)->Arg(8)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X264AloneOnCores)->Arg(1)->Arg(4)->Arg(8)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // One core: the encoders' worker threads and the caller share it.
    quillmarsh::testing::pin_to_one_core();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
