// RTP packets per second on one core: payloading, serializing, and the standard interceptor chain.
#include <benchmark/benchmark.h>

#include "quillmarsh/rtc/peer_connection/interceptor_registry.hpp"
#include "quillmarsh/rtc/rtp/payloader.hpp"

namespace {

using namespace quillmarsh::rtc;

std::vector<std::uint8_t> access_unit(std::size_t slice_size) {
    std::vector<std::uint8_t> au = {0, 0, 0, 1, 0x67, 0x42, 0xE0, 0x1F, 0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80, 0, 0, 0, 1, 0x65};
    for (std::size_t i = 0; i < slice_size; ++i) au.push_back(static_cast<std::uint8_t>(i * 31 + 7) | 1);
    return au;
}

rtp::StreamInfo video_stream() {
    rtp::StreamInfo s;
    s.ssrc = 0x1234;
    s.payload_type = 102;
    s.mime_type = "video/H264";
    s.extensions = {{3, std::string(rtp::kTransportCcUri)}};
    s.feedback = {{"nack", ""}, {"nack", "pli"}, {"transport-cc", ""}};
    return s;
}

// A 100 kB frame split into 1148-byte payloads; items are RTP packets.
void BM_H264Packetize(benchmark::State& state) {
    rtp::Packetizer packetizer({1148, 102, 0x1234, 90000, 0, 0}, std::make_unique<rtp::H264Payloader>());
    const auto au = access_unit(100'000);
    std::int64_t packets = 0;
    for (auto _ : state) {
        auto out = packetizer.packetize(au, 3000);
        packets += static_cast<std::int64_t>(out->size());
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(packets);
}
BENCHMARK(BM_H264Packetize);

// Packetize, pass the default chain (NACK, reports, transport-wide numbering) and serialize.
void BM_SendPathThroughInterceptors(benchmark::State& state) {
    peer_connection::MediaEngine engine;
    peer_connection::InterceptorRegistry registry;
    (void)peer_connection::register_default_interceptors(engine, registry);
    auto chain = registry.build();
    chain.bind_local_stream(video_stream());
    rtp::Packetizer packetizer({1148, 102, 0x1234, 90000, 0, 0}, std::make_unique<rtp::H264Payloader>());
    const auto au = access_unit(100'000);
    auto now = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> wire;
    std::int64_t packets = 0;
    for (auto _ : state) {
        auto out = packetizer.packetize(au, 3000);
        for (auto& p : *out) (void)chain.handle_write(rtp::Message{std::move(p), now}, now);
        while (auto m = chain.poll_write()) {
            if (!m->is_rtp()) continue;
            wire.clear();
            rtp::serialize_into(m->rtp(), wire);
            benchmark::DoNotOptimize(wire.data());
            ++packets;
        }
        now += std::chrono::milliseconds(16);
        chain.handle_timeout(now);
    }
    state.SetItemsProcessed(packets);
}
BENCHMARK(BM_SendPathThroughInterceptors);

// Parse, pass the receive side of the chain (NACK log, receiver stats, transport-wide arrivals), depacketize.
void BM_ReceivePathThroughInterceptors(benchmark::State& state) {
    peer_connection::MediaEngine engine;
    peer_connection::InterceptorRegistry registry;
    (void)peer_connection::register_default_interceptors(engine, registry);
    auto chain = registry.build();
    chain.bind_remote_stream(video_stream());
    rtp::Packetizer packetizer({1148, 102, 0x1234, 90000, 0, 0}, std::make_unique<rtp::H264Payloader>());
    std::vector<std::vector<std::uint8_t>> wires;
    std::uint16_t twcc = 0;
    auto packets_of_frame = packetizer.packetize(access_unit(100'000), 3000);
    for (auto& p : *packets_of_frame) {
        const std::uint8_t seq[] = {static_cast<std::uint8_t>(twcc >> 8), static_cast<std::uint8_t>(twcc++)};
        (void)p.set_extension(3, seq);
        wires.push_back(rtp::serialize(p));
    }
    rtp::H264Depacketizer depacketizer;
    auto now = std::chrono::steady_clock::now();
    std::int64_t packets = 0;
    for (auto _ : state) {
        for (const auto& w : wires) {
            auto p = rtp::parse_rtp(w);
            (void)chain.handle_read(rtp::Message{std::move(*p), now}, now);
            auto m = chain.poll_read();
            auto nal = depacketizer.depacketize(m->rtp().payload);
            benchmark::DoNotOptimize(nal);
            ++packets;
        }
        now += std::chrono::milliseconds(16);
        chain.handle_timeout(now);
        while (chain.poll_write()) {
        }
    }
    state.SetItemsProcessed(packets);
}
BENCHMARK(BM_ReceivePathThroughInterceptors);

}  // namespace

BENCHMARK_MAIN();
