#pragma once

// Small state files under machine_folder(): written whole by rename, read whole.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmarsh::platform::store {

std::filesystem::path store_folder();
std::optional<std::string> read_text(const std::filesystem::path& path);
bool write_text(const std::filesystem::path& path, std::string_view text);

// The kernel's start time of `pid` (field 22 of /proc/<pid>/stat); none for a gone or zombie process.
// Together with the pid it names one process, even after the pid is reused.
std::optional<unsigned long long> process_start_time(pid_t pid);

}  // namespace quillmarsh::platform::store
