#pragma once

// The synthetic back-end: a thread `capture-synthetic` publishes a generated CPU picture at the
// frame rate until the source is dropped or nobody receives.

#include <memory>

#include "capture/capture_options.hpp"
#include "capture/capture_source.hpp"
#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::capture {

// `noise` comes from QUILLMARSH_SYNTHETIC_NOISE; the size is the synthetic rule.
Result<std::unique_ptr<CaptureSource>> start_synthetic_capture(const CaptureOptions& options, bool noise);

}  // namespace quillmarsh::host::capture
