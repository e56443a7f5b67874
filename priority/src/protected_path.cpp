#include "protected_path.hpp"

#include <sys/stat.h>

#include "quillmarsh/platform/machine_settings.hpp"

namespace quillmarsh::priority {

bool protected_from_other_users(const std::filesystem::path& path) {
    if (!path.is_absolute()) return false;
    const uid_t system = platform::system_uid();
    // Links resolved first, so every folder that decides what the path names is checked.
    std::error_code ec;
    std::filesystem::path at = std::filesystem::canonical(path, ec);
    if (ec) return false;
    bool first = true;
    for (;;) {
        struct stat info{};
        if (::lstat(at.c_str(), &info) != 0 || info.st_uid != system) return false;
        const bool writable_by_others = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        const bool sticky_folder = S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0;
        if (writable_by_others && (first || !sticky_folder)) return false;
        if (!at.has_relative_path()) return true;
        at = at.parent_path();
        first = false;
    }
}

}  // namespace quillmarsh::priority
