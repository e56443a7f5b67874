#pragma once

// The sign-in screen through the priority service: the host asks for a rectangle over the
// secure-screen pipe and a thread `capture-sign-in` turns the service's frames into pictures.

#include <chrono>
#include <memory>

#include "capture/capture_options.hpp"
#include "capture/capture_source.hpp"
#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::capture {

inline constexpr std::chrono::seconds kSignInFirstAnswerLimit{3};

// One attempt: blocks up to 3 s for the helper's first answer.
Result<std::unique_ptr<CaptureSource>> start_sign_in_capture(const CaptureOptions& options);

}  // namespace quillmarsh::host::capture
