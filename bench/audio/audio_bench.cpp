// One 10 ms frame of sound on one core: conversion of 441 frames at 44.1 kHz (stereo and six
// channels), queue push and recv, Opus encoding of 960 samples, and Opus with the RTP packetizer
// as the audio send task does them; µs per frame and how many times faster than real time.

#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>
#include <sched.h>

#include "quillmarsh/testing/one_core.hpp"
#include "audio/audio_encoder.hpp"
#include "audio/audio_queue.hpp"
#include "audio/stereo_converter.hpp"
#include "quillmarsh/rtc/rtp/payloader.hpp"
#include "quillmarsh/runtime/runtime.hpp"

namespace {

using namespace quillmarsh::host::audio;
namespace rt = quillmarsh::runtime;


std::vector<float> tone(std::size_t channels) {
    std::vector<float> samples(441 * channels);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5F * std::sin(static_cast<float>(i / channels) * 0.142F);
    return samples;
}

void per_frame(benchmark::State& state) {
    state.counters["us_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);  // seconds per frame x 1e6
    state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(state.iterations()) * 0.010, benchmark::Counter::kIsRate);
}

// The whole timing loop runs inside one task, so the runtime's start is not counted.
rt::awaitable<void> push_and_take(benchmark::State& state, AudioQueue& queue, StereoConverter& converter,
                                  const std::vector<float>& input) {
    for (auto _ : state) {
        queue.push(converter.convert(input));
        auto block = co_await queue.recv();
        benchmark::DoNotOptimize(block);
    }
}

void convert_and_queue(benchmark::State& state) {
    quillmarsh::testing::pin_to_one_core();
    const auto channels = static_cast<std::size_t>(state.range(0));
    const std::vector<float> input = tone(channels);
    StereoConverter converter(channels, 44100);
    AudioQueue queue;
    rt::Runtime runtime({.worker_threads = 0});
    runtime.block_on(push_and_take(state, queue, converter, input));
    per_frame(state);
}
BENCHMARK(convert_and_queue)->Arg(2)->Arg(6);

void convert_only(benchmark::State& state) {
    quillmarsh::testing::pin_to_one_core();
    const auto channels = static_cast<std::size_t>(state.range(0));
    const std::vector<float> input = tone(channels);
    StereoConverter converter(channels, 44100);
    for (auto _ : state) benchmark::DoNotOptimize(converter.convert(input));
    per_frame(state);
}
BENCHMARK(convert_only)->Arg(2)->Arg(6);

// One 10 ms stereo frame of a tone, as the encoder takes it.
std::vector<std::int16_t> stereo_frame() {
    StereoConverter converter(2, 48000);
    std::vector<float> input(960);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = 0.5F * std::sin(static_cast<float>(i / 2) * 0.13F);
    return converter.convert(input);
}

void encode(benchmark::State& state) {
    quillmarsh::testing::pin_to_one_core();
    auto encoder = AudioEncoder::create();
    const std::vector<std::int16_t> samples = stereo_frame();
    std::vector<EncodedAudio> out;
    for (auto _ : state) {
        out.clear();
        (void)encoder->encode(samples, out);
        benchmark::DoNotOptimize(out);
    }
    per_frame(state);
}
BENCHMARK(encode);

// The audio send task's own work for one packet: Opus and the track's packetizer.
void encode_and_packetize(benchmark::State& state) {
    quillmarsh::testing::pin_to_one_core();
    auto encoder = AudioEncoder::create();
    quillmarsh::rtc::rtp::Packetizer packetizer({.payload_type = 111, .ssrc = 7, .clock_rate = 48000},
                                                std::make_unique<quillmarsh::rtc::rtp::OpusPayloader>());
    const std::vector<std::int16_t> samples = stereo_frame();
    std::vector<EncodedAudio> out;
    for (auto _ : state) {
        out.clear();
        (void)encoder->encode(samples, out);
        for (const auto& packet : out) benchmark::DoNotOptimize(packetizer.packetize(packet.data, 480));
    }
    per_frame(state);
}
BENCHMARK(encode_and_packetize);

}  // namespace

BENCHMARK_MAIN();
