#pragma once

#include <cstddef>
#include <string_view>

namespace quillmarsh::viewer::win::crash {

// Remembers the calling thread as "main" (called first thing at start).
void remember_main_thread();
// "main", the thread's own name, or "unnamed"; written into `buffer` (at least 16 bytes) without allocating.
std::string_view current_thread_label(char* buffer, std::size_t size);

}  // namespace quillmarsh::viewer::win::crash
