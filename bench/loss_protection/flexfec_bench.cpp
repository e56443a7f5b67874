// FlexFEC-03 on one core: media bytes per second through the sender layer, and through the repair pass alone.
#include <benchmark/benchmark.h>

#include "flexfec/flexfec_sender.hpp"
#include "shared/flexfec_sender_chain.hpp"

namespace {

using namespace quillmarsh;
using namespace quillmarsh::host;

constexpr std::uint32_t kVideo = 0x1234, kRepair = 0x5678;
constexpr std::size_t kPayload = 1148, kBlock = 48;

rtc::rtp::RtpPacket media_packet(std::uint16_t sequence) {
    rtc::rtp::RtpPacket p;
    p.header.payload_type = 102;
    p.header.sequence_number = sequence;
    p.header.timestamp = 3000u * (sequence / kBlock);
    p.header.ssrc = kVideo;
    p.header.marker = sequence % kBlock == kBlock - 1;
    const std::uint8_t number[2] = {static_cast<std::uint8_t>(sequence >> 8), static_cast<std::uint8_t>(sequence)};
    (void)p.set_extension(3, number);
    p.payload.resize(kPayload);
    for (std::size_t i = 0; i < kPayload; ++i) p.payload[i] = static_cast<std::uint8_t>(i * 7 + sequence);
    return p;
}

// Whole 48-packet blocks written and polled; the copy of each packet into the write is part of the cost.
void BM_FlexFecSenderWritePoll(benchmark::State& state) {
    auto chain = bench::flexfec_sender_chain(kVideo, kRepair, static_cast<std::uint8_t>(state.range(0)));
    std::vector<rtc::rtp::RtpPacket> block;
    for (std::size_t i = 0; i < kBlock; ++i) block.push_back(media_packet(static_cast<std::uint16_t>(i)));
    const auto now = std::chrono::steady_clock::now();
    std::uint16_t sequence = 0;
    for (auto _ : state) {
        for (auto& p : block) {
            p.header.sequence_number = sequence++;
            (void)chain.handle_write(rtc::rtp::Message{p, now}, now);
        }
        while (auto m = chain.poll_write()) benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock * kPayload));
}
BENCHMARK(BM_FlexFecSenderWritePoll)->Arg(10)->Arg(50)->Arg(100);

// The repairs of one closed block from its serialized packets.
void BM_FlexFecRepairPass(benchmark::State& state) {
    std::vector<std::vector<std::uint8_t>> block;
    for (std::size_t i = 0; i < kBlock; ++i) block.push_back(rtc::rtp::serialize(media_packet(static_cast<std::uint16_t>(i))));
    const std::size_t r = flexfec::repair_count(kBlock, static_cast<std::uint8_t>(state.range(0)));
    for (auto _ : state) {
        for (std::size_t k = 0; k < r; ++k) {
            auto repair = flexfec::build_repair_payload(block, k, r, kVideo, 0);
            benchmark::DoNotOptimize(repair);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock * kPayload));
}
BENCHMARK(BM_FlexFecRepairPass)->Arg(10)->Arg(50)->Arg(100);

}  // namespace
