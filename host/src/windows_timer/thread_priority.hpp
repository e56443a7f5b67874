#pragma once

namespace quillmarsh::host::windows_timer {

// Raises the calling streaming thread's priority; nothing undoes it, the thread ends with the stream.
void raise_thread_priority();

}  // namespace quillmarsh::host::windows_timer
