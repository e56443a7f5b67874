#pragma once

// What other local users could do with the files a test's code made.

#include <sys/stat.h>

#include <filesystem>
#include <optional>

namespace quillmarsh::testing {

// The process's umask for the scope, as a user's shell would leave it (022 by default).
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask = 022) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

// The permission bits of `path` itself (a link is not followed); none when it is missing.
inline std::optional<mode_t> permission_bits(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return info.st_mode & 07777;
}

}  // namespace quillmarsh::testing
