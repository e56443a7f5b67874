#pragma once

// The host's own private memory: as the memory watchdog reads it, and how the heap gives it back.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillmarsh::platform {

// Bytes committed for this process alone; none when the counters cannot be read. On this machine
// the anonymous resident memory and the swapped-out memory of /proc/self/status (RssAnon + VmSwap).
std::optional<std::uint64_t> private_memory_bytes();

// Blocks of at least `bytes` get pages of their own, given back when freed; called before any thread
// starts. By default the heap raises that bound to the largest block freed, so a session's pictures
// then land in its threads' arenas and stay there as free space the arenas never give back.
void map_large_blocks_from(std::size_t bytes);

// Gives the pages of every free heap block back to the system; the arenas of threads that have
// ended keep them otherwise, as free space for threads that may never come.
void return_free_heap_pages();

// The same count from the text of a /proc/<pid>/status file; none when RssAnon is missing.
std::optional<std::uint64_t> private_bytes_from_status(std::string_view status_text);

}  // namespace quillmarsh::platform
