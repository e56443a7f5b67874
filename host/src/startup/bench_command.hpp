#pragma once

// `bench`: captures and encodes the desktop (and the system sound) for a fixed time without any
// viewer, then reports the rates, encode times and bitrates reached.

#include <cstdint>

#include "audio/start_audio_capture.hpp"
#include "config/config_defaults.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "startup/cli.hpp"

namespace quillmarsh::host::bench_command {

struct AudioCounts {
    std::uint64_t packets = 0;
    std::uint64_t bytes = 0;
};

// Opus packets made of the capture's sound for `seconds`, or until the capture ends.
runtime::awaitable<Result<AudioCounts>> bench_audio(audio::AudioCapture capture, std::uint64_t seconds);

runtime::awaitable<Result<void>> run_bench(cli::Bench bench, config::EncoderPreference preference);

}  // namespace quillmarsh::host::bench_command
