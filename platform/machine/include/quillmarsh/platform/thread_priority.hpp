#pragma once

// Thread priority (SetThreadPriority): the calling thread's scheduling priority, raised where the
// system permits it.

namespace quillmarsh::platform {

// THREAD_PRIORITY_HIGHEST for the calling thread; false when the system refuses.
bool raise_current_thread_priority();

}  // namespace quillmarsh::platform
