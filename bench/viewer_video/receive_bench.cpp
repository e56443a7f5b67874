// The viewer's steps before decoding, per 1080p picture at 10 % random loss on one core: FlexFEC repair,
// the reorder buffer and the depacketizer. At 60 pictures a second one picture has 16.7 ms; these steps
// should take under 5 % of that.
#include <benchmark/benchmark.h>

#include <random>

#include "flexfec/flexfec_receiver.hpp"
#include "flexfec/flexfec_sender.hpp"
#include "shared/flexfec_sender_chain.hpp"
#include "h264/video_reorder_buffer.hpp"
#include "quillmarsh/common/bytes.hpp"
#include "quillmarsh/rtc/rtp/payloader.hpp"

namespace {

using namespace quillmarsh;
using namespace std::chrono_literals;

constexpr std::uint32_t kVideo = 0x1234, kRepair = 0x5678;
constexpr std::size_t kPictures = 600;
constexpr std::size_t kPictureBytes = 42'000;  // about 20 Mbit/s at 60 pictures a second

// An IDR picture every 60, slices otherwise, each one slice from macroblock 0, with bytes that vary so no step can
// shortcut them.
Bytes picture(std::size_t index) {
    Bytes out = {0, 0, 0, 1, static_cast<std::uint8_t>(index % 60 == 0 ? 0x65 : 0x41), 0x88};
    out.resize(kPictureBytes);
    for (std::size_t i = 6; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 13 + index | 1);
    return out;
}

struct Wire {
    std::vector<std::vector<rtc::rtp::RtpPacket>> pictures;  // what arrives, per picture
    std::size_t packets = 0;
};

const Wire& wire() {
    static const Wire w = [] {
        Wire out;
        std::mt19937 random(5);
        std::bernoulli_distribution lost(0.10);
        rtc::rtp::Packetizer packetizer({.max_payload_size = 1180, .payload_type = 102, .ssrc = kVideo},
                                        std::make_unique<rtc::rtp::H264Payloader>());
        auto sender = bench::flexfec_sender_chain(kVideo, kRepair, 50, [] { return std::uint16_t{1}; });
        for (std::size_t i = 0; i < kPictures; ++i) {
            auto packets = packetizer.packetize(picture(i), 1500);
            for (auto& p : *packets) (void)sender.handle_write(rtc::rtp::Message{std::move(p), {}}, {});
            auto& arriving = out.pictures.emplace_back();
            while (auto m = sender.poll_write()) {
                if (!lost(random)) arriving.push_back(std::move(m->rtp()));
            }
            out.packets += arriving.size();
        }
        return out;
    }();
    return w;
}

void BM_RepairReorderDepacketize(benchmark::State& state) {
    const Wire& w = wire();
    auto recovered = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::unique_ptr<rtc::rtp::InterceptorChain> chain;
    std::unique_ptr<viewer::h264::VideoReorderBuffer> buffer;
    std::size_t next = kPictures, units = 0;
    rtc::rtp::Instant now{};
    for (auto _ : state) {
        if (next == kPictures) {
            state.PauseTiming();
            chain = std::make_unique<rtc::rtp::InterceptorChain>();
            viewer::flexfec::register_flexfec_receiver(*chain, recovered);
            buffer = std::make_unique<viewer::h264::VideoReorderBuffer>();
            next = 0;
            state.ResumeTiming();
        }
        for (const auto& packet : w.pictures[next]) {
            (void)chain->handle_read(rtc::rtp::Message{packet, now}, now);
            while (auto m = chain->poll_read()) {
                auto& p = m->rtp();
                auto payload = std::make_shared<const Bytes>(std::move(p.payload));
                units += buffer->push(p.header.sequence_number, p.header.timestamp, p.header.marker,
                                      viewer::h264::SharedBytes::whole(std::move(payload)), false, now).size();
            }
        }
        now += 16667us;
        units += buffer->depacketize_access_unit(now).size();
        ++next;
    }
    state.counters["pictures_out"] = benchmark::Counter(static_cast<double>(units), benchmark::Counter::kAvgIterations);
    state.counters["recovered"] = benchmark::Counter(static_cast<double>(*recovered), benchmark::Counter::kAvgIterations);
    state.counters["packets_in"] = static_cast<double>(w.packets) / kPictures;
}
BENCHMARK(BM_RepairReorderDepacketize)->Unit(benchmark::kMicrosecond);

}  // namespace
