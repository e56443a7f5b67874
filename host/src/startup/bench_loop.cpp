#include "startup/bench_loop.hpp"

#include <algorithm>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::host::bench_command {
namespace {

constexpr log::Target kLog{"quillmarsh_host"};

}  // namespace

runtime::Duration run_length(std::uint64_t seconds) {
    return std::chrono::seconds(std::min(seconds, kLongestRunSeconds));
}

void BenchRun::count(const encode::EncoderOutput& output, runtime::Instant pass_started) {
    ++encoded;
    bytes += output.data.size();
    const runtime::Duration took = runtime::now() - output.encode_started.value_or(pass_started);
    encode_total += took;
    encode_worst = std::max(encode_worst, took);
}

runtime::awaitable<Result<void>> run_encode_loop(const cli::Bench& bench, config::EncoderPreference preference,
                                                capture::PictureReceiver& frames, encode::VideoEncoder& encoder,
                                                BenchRun& state) {
    using namespace std::chrono_literals;
    const auto start = runtime::now();
    const auto deadline = start + run_length(bench.seconds);
    const auto interval = std::chrono::duration_cast<runtime::Duration>(
        std::chrono::duration<double>(1.0 / static_cast<double>(std::max<std::uint32_t>(bench.fps, 1))));
    auto next_due = start;
    while (runtime::now() < deadline) {
        const auto pass_started = runtime::now();
        if (!frames.has_newer() && !frames.closed()) co_await runtime::sleep(1ms);
        // A wait that reached the end of the run adds nothing to it: the rates stay within the frame rate.
        if (frames.closed() || runtime::now() >= deadline) break;
        std::optional<capture::CapturedPicture> fresh;
        if (frames.has_newer()) {
            fresh = frames.take();
            if (fresh) ++state.captured;
        }
        std::optional<capture::CapturedPicture> picture;
        if (!bench.steady) {
            picture = std::move(fresh);
        } else if (runtime::now() >= next_due) {
            picture = fresh ? std::move(fresh) : frames.take();
        }
        if (picture) {
            if (bench.steady) next_due = std::max(next_due + interval, runtime::now());
            auto output = encoder.encode_frame(*picture, state.keyframe_next);
            state.keyframe_next = false;
            if (!output) co_return fail(std::move(output.error()));
            state.last_frame = std::move(picture);
            if (*output) state.count(**output, pass_started);
            continue;
        }
        auto output = encoder.drain();
        if (!output) {
            if (preference != config::EncoderPreference::Auto) co_return fail(std::move(output.error()));
            log::warn(kLog, "benchmark encoder recovery: {}", output.error().chain_text());
            state.keyframe_next = true;
            continue;
        }
        if (*output) state.count(**output, pass_started);
    }
    co_return Result<void>{};
}

}  // namespace quillmarsh::host::bench_command
