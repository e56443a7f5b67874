#pragma once

// The benchmark's timed loop: pictures from the capture into the encoder for the run's seconds.

#include <cstdint>
#include <optional>

#include "capture/captured_picture.hpp"
#include "capture/picture_channel.hpp"
#include "config/config_defaults.hpp"
#include "encode/video_encoder.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/runtime/clock.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "startup/cli.hpp"

namespace quillmarsh::host::bench_command {

// Beyond any run anyone waits for, and far from the clock's limit.
inline constexpr std::uint64_t kLongestRunSeconds = 10ull * 365 * 24 * 3600;
runtime::Duration run_length(std::uint64_t seconds);

struct BenchRun {
    std::uint64_t captured = 0;
    std::uint64_t encoded = 0;
    std::uint64_t bytes = 0;
    runtime::Duration encode_total{};
    runtime::Duration encode_worst{};
    bool keyframe_next = true;
    // The last picture the encoder accepted.
    std::optional<capture::CapturedPicture> last_frame;

    // One output: its encode time runs from when its picture went to the hardware, or else from the
    // pass's start (so the synchronous encoders' times include the wait for the picture).
    void count(const encode::EncoderOutput& output, runtime::Instant pass_started);
};

// Until the run's seconds pass or the capture ends. Without `steady` every new picture is encoded;
// with it, the newest picture once per frame interval. A failed encode ends the run with its error;
// a failed collection of output too, except under `auto`, which warns and asks for a keyframe.
runtime::awaitable<Result<void>> run_encode_loop(const cli::Bench& bench, config::EncoderPreference preference,
                                                capture::PictureReceiver& frames, encode::VideoEncoder& encoder,
                                                BenchRun& state);

}  // namespace quillmarsh::host::bench_command
