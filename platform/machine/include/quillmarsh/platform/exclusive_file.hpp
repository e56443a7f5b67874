#pragma once

// A file opened with share mode 0 (CreateFileW, dwShareMode 0): while it is open, every other opener,
// in this process or another, gets a sharing violation. On this machine an flock held on the open file.

#include <filesystem>
#include <optional>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::platform {

class ExclusiveFile {
public:
    ExclusiveFile(ExclusiveFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    ExclusiveFile& operator=(ExclusiveFile&&) = delete;
    ~ExclusiveFile();

private:
    friend Result<std::optional<ExclusiveFile>> open_exclusive(const std::filesystem::path& path);
    explicit ExclusiveFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Opens for reading and writing, creating the file when missing and never truncating it. None while
// another opener holds the file (the sharing violation); other failures are errors.
Result<std::optional<ExclusiveFile>> open_exclusive(const std::filesystem::path& path);

}  // namespace quillmarsh::platform
