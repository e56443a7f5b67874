// One 1080p60 frame through the host's whole send path on one pinned core: synthetic draw, BGRX to
// I420, OpenH264, packetizing, FlexFEC at 10 % and SRTP; p50 and p99 per stage and whole, over 600
// frames. The two encoder stages are the software encoder's own steps, each timed once. Arg 0 gives
// OpenH264 one thread (pinned before it starts), arg 1 its own threads.

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sched.h>
#include <time.h>

#include "quillmarsh/testing/one_core.hpp"
#include "capture/synthetic_picture.hpp"
#include "encode/bgrx_to_yuv.hpp"
#include "encode/openh264_library.hpp"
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

// This thread's processor time in ms: on a shared machine the wall clock also counts other programs'
// turns on the pinned core (OpenH264's own threads are not in it).
double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Wall and processor time of one stage.
struct StageTimer {
    Clock::time_point wall = Clock::now();
    double cpu = thread_cpu_ms();
    void stop(std::vector<double>& wall_ms, std::vector<double>& cpu_ms) const {
        wall_ms.push_back(ms_since(wall));
        cpu_ms.push_back(thread_cpu_ms() - cpu);
    }
};

double percentile(std::vector<double>& values, double q) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(static_cast<double>(values.size()) * q))];
}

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
    auto encoder = encode::OpenH264Library::make(kFps, kKbps);
    if (!encoder || !(*encoder)->ensure_initialised(kWidth, kHeight)) {
        state.SkipWithError("OpenH264 does not start");
        return;
    }
    if (own_threads) testing::pin_to_one_core();
    video_packetizer::VideoPacketizer packetizer({.ssrc = kVideo}, 0, 0);
    auto chain = bench::flexfec_sender_chain(kVideo, kRepair, 10);
    auto srtp = srtp_session();
    std::vector<std::uint8_t> i420(kWidth * kHeight * 3 / 2);

    std::vector<double> ms[kStages], cpu[kStages];
    std::uint64_t index = 0;
    for (auto _ : state) {
        const StageTimer frame;
        StageTimer t;
        const std::vector<std::uint8_t> bgrx = capture::draw_synthetic_picture(
            {kWidth, kHeight, float(index) / kFps, index, false, static_cast<std::uint32_t>(index * 16)});
        t.stop(ms[Draw], cpu[Draw]);

        t = StageTimer{};
        const auto captured_at = t.wall;
        encode::bgrx_to_i420(bgrx, kWidth, kHeight, i420);
        t.stop(ms[Convert], cpu[Convert]);

        t = StageTimer{};
        if (index == 0) (*encoder)->force_intra();
        auto out = (*encoder)->encode(i420, static_cast<std::int64_t>(index * 1000 / kFps));
        if (!out || out->data.empty()) std::abort();
        t.stop(ms[Encode], cpu[Encode]);

        t = StageTimer{};
        auto packets = packetizer.packetize({.data = out->data, .captured_at = captured_at});
        if (!packets) std::abort();
        t.stop(ms[Packetize], cpu[Packetize]);

        t = StageTimer{};
        std::vector<rtc::rtp::RtpPacket> wire;
        for (auto& p : *packets) {
            (void)chain.handle_write(rtc::rtp::Message{std::move(p), t.wall}, t.wall);
            while (auto m = chain.poll_write()) wire.push_back(m->rtp());
        }
        t.stop(ms[FlexFec], cpu[FlexFec]);

        t = StageTimer{};
        for (const auto& p : wire) {
            auto sealed = srtp.protect_rtp(rtc::rtp::serialize(p));
            benchmark::DoNotOptimize(sealed);
        }
        t.stop(ms[Srtp], cpu[Srtp]);
        frame.stop(ms[Whole], cpu[Whole]);
        ++index;
    }
    sched_setaffinity(0, sizeof(all), &all);
    for (int s = 0; s < kStages; ++s) {
        if (ms[s].empty()) continue;
        const std::string name = kStageNames[s];
        state.counters[name + "_p50_ms"] = percentile(ms[s], 0.5);
        state.counters[name + "_p99_ms"] = percentile(ms[s], 0.99);
        state.counters[name + "_cpu_p50_ms"] = percentile(cpu[s], 0.5);
        state.counters[name + "_cpu_p99_ms"] = percentile(cpu[s], 0.99);
    }
}
BENCHMARK(BM_HostPipeline)->Arg(0)->Arg(1)->Iterations(600)->Unit(benchmark::kMillisecond);

}  // namespace
