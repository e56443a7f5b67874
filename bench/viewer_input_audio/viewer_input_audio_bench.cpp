// The viewer's input and sound costs: the input encoder per pointer event (a 1000 Hz mouse gives
// 1000 a second; the budget is 0.5 % of a core, 5 µs an event), one Opus packet through
// `on_packet` with resampling to 44.1 kHz (10 ms of sound; 100× real time leaves 100 µs), and one
// 5 ms output buffer from the playback queue (1 % of 5 ms is 50 µs).
#include <opus.h>

#include <cmath>

#include <benchmark/benchmark.h>

#include "audio/audio_player.hpp"
#include "audio/playback_queue.hpp"
#include "input/input_encoder.hpp"

namespace {

namespace audio = quillmarsh::viewer::audio;
namespace input = quillmarsh::viewer::input;
namespace in = quillmarsh::records::input;
using namespace std::chrono_literals;

// One wake-up per event, as a 1000 Hz mouse gives: one move, its sample, no checkpoint; every
// 50th event a button edge.
void encoder_per_event(benchmark::State& state) {
    input::InputEncoder encoder;
    auto now = std::chrono::steady_clock::now();
    std::int64_t i = 0;
    for (auto _ : state) {
        now += 1ms;
        ++i;
        quillmarsh::records::InputMessage message = in::MouseMove{(i % 1000) / 1000.0, (i % 700) / 700.0};
        if (i % 50 == 0) message = in::MouseDown{0, 0.5, 0.5};
        auto out = encoder.encode_input_message(std::move(message), now);
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(encoder.take_motion_sample());
        benchmark::DoNotOptimize(encoder.motion_checkpoint_message(now));
    }
    state.counters["core_share_at_1000Hz_%"] =
        benchmark::Counter(1.0 / (1000.0 * 100.0), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(encoder_per_event);

std::vector<std::vector<std::uint8_t>> tone_packets(int count) {
    int error = 0;
    ::OpusEncoder* encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(128000));
    std::vector<std::vector<std::uint8_t>> packets;
    std::vector<float> pcm(960);
    for (int p = 0, t = 0; p < count; ++p) {
        for (int i = 0; i < 480; ++i, ++t) pcm[i * 2u] = pcm[i * 2u + 1] = 0.3f * std::sin(2 * M_PI * 440 * t / 48000.0);
        std::vector<std::uint8_t> packet(1500);
        packet.resize(std::max(0, opus_encode_float(encoder, pcm.data(), 480, packet.data(), 1500)));
        packets.push_back(std::move(packet));
    }
    opus_encoder_destroy(encoder);
    return packets;
}

void on_packet_resampled(benchmark::State& state) {
    const auto packets = tone_packets(100);
    auto queue = std::make_shared<audio::SharedPlaybackQueue>();
    queue->queue.device_rate = 44100;
    audio::AudioPlayer player(std::move(*audio::OpusDecoder::create()), queue, std::make_shared<audio::DeviceEvents>());
    std::size_t i = 0;
    for (auto _ : state) {
        player.on_packet(packets[i++ % packets.size()], 0);
        std::lock_guard guard(queue->lock);
        if (queue->queue.samples.size() > 4000) queue->queue.samples.clear();
    }
    // Seconds of sound played per second spent.
    state.counters["real_time_x"] = benchmark::Counter(0.010, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(on_packet_resampled);

void fill_output_buffer_5ms(benchmark::State& state) {
    audio::PlaybackQueue queue;
    queue.device_rate = 48000;
    queue.refilling = false;
    std::vector<float> buffer(240 * 2);
    for (auto _ : state) {
        if (queue.samples.size() < buffer.size()) queue.samples.resize(7200, 0.25f);
        audio::fill_output_buffer(queue, 0, 2, buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["share_of_5ms_%"] =
        benchmark::Counter(0.005 / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(fill_output_buffer_5ms);

}  // namespace
