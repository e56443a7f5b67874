#pragma once

// The all-displays back-end: every monitor's frames copied into one canvas over the desktop's
// bounding box, the whole canvas published after every copy. A `capture-layout` thread ends the
// composite when the monitors change.

#include <memory>

#include "capture/capture_options.hpp"
#include "capture/capture_source.hpp"
#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::capture {

Result<std::unique_ptr<CaptureSource>> start_composite_capture(const CaptureOptions& options);

}  // namespace quillmarsh::host::capture
