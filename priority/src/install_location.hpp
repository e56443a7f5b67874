#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace quillmarsh::priority {

inline constexpr const char* kServiceName = "QuillmarshPriority";

// The Quillmarsh folder under the system's program folder, and the service's executable in it.
std::expected<std::filesystem::path, std::string> installed_exe_path();

}  // namespace quillmarsh::priority
