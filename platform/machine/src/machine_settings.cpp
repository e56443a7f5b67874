#include "quillmarsh/platform/machine_settings.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace quillmarsh::platform {
namespace {

std::filesystem::path folder_setting(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') return value;
    return fallback;
}

}  // namespace

std::filesystem::path pipe_folder() { return folder_setting("QUILLMARSH_PIPE_DIR", "/run/quillmarsh/pipes"); }

std::filesystem::path machine_folder() {
    return folder_setting("QUILLMARSH_MACHINE_DIR", "/var/lib/quillmarsh/machine");
}

uid_t system_uid() {
    const char* value = std::getenv("QUILLMARSH_SYSTEM_UID");
    if (value == nullptr) return 0;
    unsigned long uid = 0;
    auto end = value + std::strlen(value);
    auto [ptr, ec] = std::from_chars(value, end, uid);
    if (ec != std::errc() || ptr != end || value == end) return 0;
    return static_cast<uid_t>(uid);
}

}  // namespace quillmarsh::platform
