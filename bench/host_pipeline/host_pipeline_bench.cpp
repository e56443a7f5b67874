// One 1080p60 frame through the host's whole send path on one pinned core: synthetic draw, BGRX to
// I420, OpenH264, packetizing, FlexFEC at 10 % and SRTP; p50 and p99 per stage and whole, over 600
// frames. Arg 0 gives OpenH264 one thread (pinned before it starts), arg 1 its own threads.

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sched.h>

#include "quillmarsh/testing/one_core.hpp"
#include "capture/captured_picture.hpp"
#include "capture/synthetic_picture.hpp"
#include "encode/bgrx_to_yuv.hpp"
#include "encode/openh264_encoder.hpp"
#include "flexfec/flexfec_sender.hpp"
#include "shared/flexfec_sender_chain.hpp"
#include "quillmarsh/rtc/srtp/session.hpp"
#include "video_packetizer/video_packetizer.hpp"

namespace {

using namespace quillmarsh;
using namespace quillmarsh::host;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWidth = 1920, kHeight = 1080, kFps = 60, kKbps = 8000;
constexpr std::uint32_t kVideo = 0x1234, kRepair = 0x5678;
enum Stage { Draw, Convert, Encode, Packetize, FlexFec, Srtp, Whole, kStages };
constexpr const char* kStageNames[kStages] = {"draw", "i420", "encode", "packetize", "flexfec", "srtp", "frame"};


double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

rtc::srtp::Session srtp_session() {
    const auto profile = rtc::srtp::Profile::Aes128CmSha1_80;
    const std::size_t length = rtc::srtp::master_key_length(profile) + rtc::srtp::master_salt_length(profile);
    rtc::srtp::DirectionKeys keys{{rtc::srtp::Bytes(length, 0x11)}, {rtc::srtp::Bytes(length, 0x22)}};
    return *rtc::srtp::Session::create(profile, keys);
}

void BM_HostPipeline(benchmark::State& state) {
    const bool own_threads = state.range(0) == 1;
    cpu_set_t all;
    sched_getaffinity(0, sizeof(all), &all);
    if (!own_threads) testing::pin_to_one_core();
    auto encoder = encode::create_openh264_encoder({kWidth, kHeight, kFps, kKbps});
    if (own_threads) testing::pin_to_one_core();
    if (!encoder) {
        state.SkipWithError(encoder.error().chain_text().c_str());
        return;
    }
    video_packetizer::VideoPacketizer packetizer({.ssrc = kVideo}, 0, 0);
    auto chain = bench::flexfec_sender_chain(kVideo, kRepair, 10);
    auto srtp = srtp_session();
    std::vector<std::uint8_t> i420(kWidth * kHeight * 3 / 2);

    std::vector<double> ms[kStages];
    std::uint64_t index = 0;
    for (auto _ : state) {
        const auto frame_start = Clock::now();
        auto t = Clock::now();
        auto bgrx = std::make_shared<const std::vector<std::uint8_t>>(capture::draw_synthetic_picture(
            {kWidth, kHeight, float(index) / kFps, index, false, static_cast<std::uint32_t>(index * 16)}));
        ms[Draw].push_back(ms_since(t));

        // The encoder converts its input itself; this stage shows the conversion's share of it.
        t = Clock::now();
        encode::bgrx_to_i420(*bgrx, kWidth, kHeight, i420);
        benchmark::DoNotOptimize(i420.data());
        ms[Convert].push_back(ms_since(t));

        t = Clock::now();
        const capture::CapturedPicture picture{bgrx, Clock::now(), index + 1, kWidth, kHeight};
        auto out = (*encoder)->encode_frame(picture, index == 0);
        if (!out || !*out) std::abort();
        ms[Encode].push_back(ms_since(t));

        t = Clock::now();
        auto packets = packetizer.packetize({.data = (**out).data, .captured_at = picture.captured_at});
        if (!packets) std::abort();
        ms[Packetize].push_back(ms_since(t));

        t = Clock::now();
        std::vector<rtc::rtp::RtpPacket> wire;
        for (auto& p : *packets) {
            (void)chain.handle_write(rtc::rtp::Message{std::move(p), t}, t);
            while (auto m = chain.poll_write()) wire.push_back(m->rtp());
        }
        ms[FlexFec].push_back(ms_since(t));

        t = Clock::now();
        for (const auto& p : wire) {
            auto sealed = srtp.protect_rtp(rtc::rtp::serialize(p));
            benchmark::DoNotOptimize(sealed);
        }
        ms[Srtp].push_back(ms_since(t));
        ms[Whole].push_back(ms_since(frame_start));
        ++index;
    }
    sched_setaffinity(0, sizeof(all), &all);
    for (int s = 0; s < kStages; ++s) {
        std::sort(ms[s].begin(), ms[s].end());
        if (ms[s].empty()) continue;
        state.counters[std::string(kStageNames[s]) + "_p50_ms"] = ms[s][ms[s].size() / 2];
        state.counters[std::string(kStageNames[s]) + "_p99_ms"] = ms[s][std::min(ms[s].size() - 1, ms[s].size() * 99 / 100)];
    }
}
BENCHMARK(BM_HostPipeline)->Arg(0)->Arg(1)->Iterations(600)->Unit(benchmark::kMillisecond);

}  // namespace
