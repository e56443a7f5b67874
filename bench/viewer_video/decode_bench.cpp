// libavcodec decoding (through the viewer's decoder and its transform stand-in) per 1080p x264 picture
// on one core: at 60 pictures a second a picture has 16.7 ms, and decoding should take at most half.
#include <benchmark/benchmark.h>

#include "quillmarsh/platform/simulated_video_encoder.hpp"
#include "win/decoder/video_decoder.hpp"

namespace {

using namespace quillmarsh;

constexpr std::uint32_t kWidth = 1920, kHeight = 1080;
constexpr int kPictures = 120;

const std::vector<platform::simulated::EncodedPicture>& stream() {
    static const auto pictures = [] {
        auto encoder = platform::simulated::make_x264(kWidth, kHeight, 60, 12000);
        std::vector<std::uint8_t> nv12(std::size_t{kWidth} * kHeight * 3 / 2, 128);
        std::vector<platform::simulated::EncodedPicture> out;
        for (int i = 0; i < kPictures; ++i) {
            for (std::uint32_t y = 0; y < kHeight; ++y) {
                for (std::uint32_t x = 0; x < kWidth; ++x) nv12[y * kWidth + x] = static_cast<std::uint8_t>(x / 4 + y / 3 + i * 3);
            }
            out.push_back(encoder->encode_planes(nv12.data(), kWidth, i == 0, i));
        }
        return out;
    }();
    return pictures;
}

void BM_DecodeH264_1080p(benchmark::State& state) {
    const auto& pictures = stream();
    std::optional<viewer::decoder::VideoDecoder> decoder;
    int next = kPictures;
    std::uint32_t rtp = 0;
    std::size_t out = 0;
    for (auto _ : state) {
        if (next == kPictures) {
            state.PauseTiming();
            decoder.emplace(*viewer::decoder::VideoDecoder::create(false));
            next = 0;
            state.ResumeTiming();
        }
        const auto& p = pictures[static_cast<std::size_t>(next++)];
        auto result = decoder->decode(p.bytes, p.idr, rtp += 1500);
        if (result && result->picture) ++out;
    }
    state.counters["pictures_out"] = benchmark::Counter(static_cast<double>(out), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DecodeH264_1080p)->Unit(benchmark::kMillisecond);

}  // namespace
