#pragma once

// The one entry point for pictures of the desktop: chooses the synthetic source, the sign-in
// screen, all displays or one display, and starts it. Blocks the calling thread.

#include <chrono>
#include <functional>
#include <memory>

#include "capture/capture_options.hpp"
#include "capture/capture_source.hpp"
#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::capture {

// What the choice asks of the machine; tests replace the sleep and the sign-in start.
struct CaptureMachine {
    std::function<bool()> is_secure_desktop;
    std::function<bool()> packaged;
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<Result<std::unique_ptr<CaptureSource>>(const CaptureOptions&)> start_sign_in;
};
CaptureMachine default_capture_machine();

Result<std::unique_ptr<CaptureSource>> start_capture(const CaptureOptions& options);
Result<std::unique_ptr<CaptureSource>> start_capture(const CaptureOptions& options, const CaptureMachine& machine);

}  // namespace quillmarsh::host::capture
