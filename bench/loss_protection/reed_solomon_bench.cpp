// The video-v1 shard code on one core: data bytes per second, and the multiply-accumulate rate (d x m
// bytes of products per data byte), for the scalar loop and for ISA-L.
#include <benchmark/benchmark.h>

#include <random>

#include "fec/reed_solomon.hpp"
#include "fec/simd_encode.hpp"

namespace {

using namespace quillmarsh::host::fec;

constexpr std::size_t kShard = 1104;

struct Block {
    std::vector<Shard> data;
    std::size_t m;
};

std::vector<Shard> shards(std::size_t d) {
    std::mt19937 random(d);
    std::vector<Shard> out(d, Shard(kShard));
    for (auto& s : out) {
        for (auto& b : s) b = static_cast<std::uint8_t>(random());
    }
    return out;
}

// A 100 kB access unit at 20 % parity: blocks of 46 + 10 and 45 + 9 shards.
std::vector<Block> access_unit() { return {{shards(46), 10}, {shards(45), 9}}; }
std::vector<Block> largest_block() { return {{shards(64), 39}}; }

template <bool Vector>
void run(benchmark::State& state, const std::vector<Block>& blocks) {
    std::vector<std::vector<Shard>> parity;
    std::vector<std::vector<std::span<const std::uint8_t>>> views;
    std::int64_t data_bytes = 0, products = 0;
    for (const auto& b : blocks) {
        parity.emplace_back(b.m, Shard(kShard));
        views.emplace_back(b.data.begin(), b.data.end());
        data_bytes += static_cast<std::int64_t>(b.data.size() * kShard);
        products += static_cast<std::int64_t>(b.data.size() * b.m * kShard);
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            for (auto& p : parity[i]) std::fill(p.begin(), p.end(), 0);
            if constexpr (Vector) {
                simd_encode(views[i], parity[i]);
            } else {
                encode_scalar(views[i], parity[i]);
            }
            benchmark::DoNotOptimize(parity[i].front().data());
        }
    }
    state.SetBytesProcessed(state.iterations() * data_bytes);
    state.counters["multiply_accumulate"] =
        benchmark::Counter(static_cast<double>(state.iterations() * products), benchmark::Counter::kIsRate, benchmark::Counter::kIs1024);
}

void BM_ReedSolomonAccessUnitScalar(benchmark::State& s) { run<false>(s, access_unit()); }
void BM_ReedSolomonAccessUnitIsal(benchmark::State& s) { run<true>(s, access_unit()); }
void BM_ReedSolomon64Plus39Scalar(benchmark::State& s) { run<false>(s, largest_block()); }
void BM_ReedSolomon64Plus39Isal(benchmark::State& s) { run<true>(s, largest_block()); }
BENCHMARK(BM_ReedSolomonAccessUnitScalar);
BENCHMARK(BM_ReedSolomonAccessUnitIsal);
BENCHMARK(BM_ReedSolomon64Plus39Scalar);
BENCHMARK(BM_ReedSolomon64Plus39Isal);

// The public entry point, allocation and dispatch included.
void BM_ReedSolomonEncodeAccessUnit(benchmark::State& state) {
    const auto blocks = access_unit();
    for (auto _ : state) {
        for (const auto& b : blocks) {
            auto parity = encode(b.data, b.m);
            benchmark::DoNotOptimize(parity);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 91 * kShard));
}
BENCHMARK(BM_ReedSolomonEncodeAccessUnit);

}  // namespace
