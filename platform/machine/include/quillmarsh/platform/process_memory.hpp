#pragma once

// The host's own private memory, as the memory watchdog reads it.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillmarsh::platform {

// Bytes committed for this process alone; none when the counters cannot be read. On this machine
// the anonymous resident memory and the swapped-out memory of /proc/self/status (RssAnon + VmSwap).
std::optional<std::uint64_t> private_memory_bytes();

// The same count from the text of a /proc/<pid>/status file; none when RssAnon is missing.
std::optional<std::uint64_t> private_bytes_from_status(std::string_view status_text);

}  // namespace quillmarsh::platform
