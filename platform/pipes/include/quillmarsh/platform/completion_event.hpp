#pragma once

// CreateEventW, WaitForSingleObject and CloseHandle for auto-reset, unnamed events (eventfd).

#include <cstdint>

#include "quillmarsh/platform/completion_event.h"

namespace quillmarsh::platform {

// A new auto-reset event, not signalled; nullptr when none can be made.
void* create_event();

enum class WaitResult { Object0, Timeout, Failed };
// Waits up to `timeout_ms` (0: a test) and resets the event when it was signalled.
WaitResult wait_for_single_object(void* event, std::uint32_t timeout_ms);

void close_handle(void* event);

}  // namespace quillmarsh::platform
