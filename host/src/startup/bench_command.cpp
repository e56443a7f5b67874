#include "startup/bench_command.hpp"

#include <algorithm>
#include <cstdlib>

#include "audio/audio_encoder.hpp"
#include "startup/bench_loop.hpp"
#include "startup/bench_picture.hpp"
#include "capture/start_capture.hpp"
#include "display/display_index.hpp"
#include "display/display_list.hpp"
#include "encode/encoder_choice.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "startup/dispatch.hpp"
#include "startup/output.hpp"

namespace quillmarsh::host::bench_command {
namespace {

// A rate over the configured seconds; a run of no seconds reports 0.0.
double per_second(double amount, std::uint64_t seconds) { return seconds == 0 ? 0.0 : amount / static_cast<double>(seconds); }

double milliseconds(runtime::Duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

std::string codec_name(const encode::VideoEncoder& encoder) { return encoder.is_hevc() ? "H.265" : "H.264"; }

void print_displays() {
    auto displays = display::list_displays();
    if (!displays) return;
    for (const auto& d : *displays) {
        output::print_line(fmt::format("display {}: {} {}x{} at ({}, {}){}", d.index, d.name, d.width, d.height, d.x, d.y,
                                       d.primary ? ", primary" : ""));
    }
}

void print_picture(const std::filesystem::path& path, const capture::CapturedPicture& picture) {
    auto saved = save_picture_png(picture, path);
    if (saved) {
        output::print_line(fmt::format("picture saved: {} ({}x{})", path.string(), saved->width, saved->height));
    } else {
        output::print_line(fmt::format("picture not saved: {}", saved.error().chain_text()));
    }
}

void print_rates(const cli::Bench& bench, const encode::VideoEncoder& encoder, const BenchRun& state) {
    output::print_line(fmt::format("active encoder: {} ({})", encoder.name(), codec_name(encoder)));
    output::print_line(fmt::format("captured {:.1f} fps, encoded {:.1f} fps", per_second(state.captured, bench.seconds),
                                   per_second(state.encoded, bench.seconds)));
    if (state.encoded == 0) return;
    output::print_line(fmt::format("encode time avg {:.2f} ms, worst {:.2f} ms, output {:.1f} Mbit/s",
                                   milliseconds(state.encode_total) / static_cast<double>(state.encoded),
                                   milliseconds(state.encode_worst),
                                   per_second(static_cast<double>(state.bytes) * 8, bench.seconds) / 1'000'000));
}

}  // namespace

runtime::awaitable<Result<AudioCounts>> bench_audio(audio::AudioCapture capture, std::uint64_t seconds) {
    auto encoder = audio::AudioEncoder::create();
    if (!encoder) co_return fail(std::move(encoder.error()));
    const auto deadline = runtime::now() + run_length(seconds);
    AudioCounts counts;
    std::vector<audio::EncodedAudio> packets;
    for (;;) {
        auto receiving = capture.queue.recv();
        auto received = co_await runtime::timeout_at(deadline, std::move(receiving));
        if (!received || !*received) break;
        const audio::AudioBlock& block = **received;
        if (auto encoded = encoder->encode(block.samples, packets); !encoded) co_return fail(std::move(encoded.error()));
        for (const auto& packet : packets) {
            ++counts.packets;
            counts.bytes += packet.data.size();
        }
        packets.clear();
    }
    co_return counts;
}

runtime::awaitable<Result<void>> run_bench(cli::Bench bench, config::EncoderPreference preference) {
    auto display = dispatch::bench_display(bench.monitor);
    if (!display) co_return fail(std::move(display.error()));
    print_displays();
    const bool gpu_pictures =
        preference != config::EncoderPreference::Software && std::getenv("QUILLMARSH_SOFTWARE_ENCODER") == nullptr;
    auto source = capture::start_capture(capture::CaptureOptions{.display = *display,
                                                                 .frame_rate = bench.fps,
                                                                 .max_height = bench.max_height,
                                                                 .capture_cursor = true,
                                                                 .gpu_pictures = gpu_pictures});
    if (!source) co_return fail(std::move(source.error()));
    const auto stream = (*source)->picture_size();
    const auto desktop = (*source)->source_size();
    const std::string label = *display == display::kAllDisplays ? std::string("all displays") : fmt::format("display {}", *display);
    output::print_line(fmt::format("{}: source {}x{}, stream {}x{}", label, desktop.width, desktop.height, stream.width,
                                   stream.height));

    std::optional<runtime::JoinHandle<Result<AudioCounts>>> sound;
    if (auto capture = audio::start_audio_capture()) sound = runtime::spawn(bench_audio(std::move(*capture), bench.seconds));
    auto frames = (*source)->subscribe();
    auto encoder = encode::create_video_encoder({stream.width, stream.height, bench.fps, bench.bitrate}, **source,
                                                preference, bench.hevc);
    if (!encoder) co_return fail(std::move(encoder.error()));
    output::print_line(fmt::format("capturing {}x{}, target {} fps, {} kbit/s, encoder {} ({})", stream.width, stream.height,
                                   bench.fps, bench.bitrate, (*encoder)->name(), codec_name(**encoder)));

    BenchRun state;
    auto looping = run_encode_loop(bench, preference, frames, **encoder, state);
    if (auto ran = co_await std::move(looping); !ran) co_return ran;
    if (bench.png && state.last_frame) print_picture(*bench.png, *state.last_frame);
    source->reset();
    print_rates(bench, **encoder, state);

    if (!sound) {
        output::print_line("audio: no system audio source on this platform");
        co_return Result<void>{};
    }
    auto joining = sound->join();
    auto joined = co_await std::move(joining);
    if (!joined) co_return fail(std::move(joined.error()));
    const Result<AudioCounts>& counts = *joined;
    if (!counts) {
        output::print_line(fmt::format("audio: failed ({})", counts.error().chain_text()));
    } else {
        output::print_line(fmt::format("audio: {:.1f} Opus packets/s, {:.1f} kbit/s",
                                       per_second(static_cast<double>(counts->packets), bench.seconds),
                                       per_second(static_cast<double>(counts->bytes) * 8, bench.seconds) / 1000));
    }
    co_return Result<void>{};
}

}  // namespace quillmarsh::host::bench_command
