#include "logging/log_file.hpp"

#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "quillmarsh/common/private_file.hpp"

namespace quillmarsh::viewer::logging {
namespace {

constexpr auto kLockWait = std::chrono::milliseconds(500);
constexpr std::size_t kMaxPieces = 8;

// The log holds channel names and ids: the owner's alone.
int open_for_append(const std::string& path) {
    auto fd = open_private_file(path, O_WRONLY | O_APPEND);
    return fd ? *fd : -1;
}

}  // namespace

std::unique_ptr<LogFile> LogFile::open(const std::filesystem::path& path, std::uint64_t max_bytes) {
    const std::string text = path.string();
    const int fd = open_for_append(text);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<LogFile> file(new LogFile(text, max_bytes, fd, static_cast<std::uint64_t>(info.st_size)));
    if (file->written_ >= max_bytes) {
        std::lock_guard lock(file->mutex_);
        file->rotate_locked();
    }
    return file;
}

LogFile::LogFile(std::string path, std::uint64_t max_bytes, int fd, std::uint64_t written)
    : path_(std::move(path)), max_bytes_(max_bytes), fd_(fd), written_(written) {
    const auto dot = path_.rfind(".log");
    rotated_path_ = dot == std::string::npos ? path_ + ".1" : path_.substr(0, dot) + ".1.log";
}

LogFile::~LogFile() {
    if (fd_ >= 0) ::close(fd_);
}

void LogFile::write(std::string_view line) {
    std::unique_lock lock(mutex_, kLockWait);
    if (!lock.owns_lock()) return;
    const std::string_view pieces[] = {line};
    append_locked(pieces);
}

void LogFile::write_from_signal(std::span<const std::string_view> pieces) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    append_locked(pieces);
}

void LogFile::append_locked(std::span<const std::string_view> pieces) {
    iovec vectors[kMaxPieces];
    std::size_t count = 0;
    std::uint64_t length = 0;
    for (std::string_view piece : pieces.first(std::min(pieces.size(), kMaxPieces))) {
        vectors[count++] = iovec{const_cast<char*>(piece.data()), piece.size()};
        length += piece.size();
    }
    // A line longer than the limit goes into an empty file; the next line rotates.
    if (written_ != 0 && written_ + length > max_bytes_) rotate_locked();
    if (fd_ < 0) return;
    const ssize_t done = ::writev(fd_, vectors, static_cast<int>(count));
    if (done >= 0 && static_cast<std::uint64_t>(done) == length) written_ += length;
}

void LogFile::rotate_locked() {
    if (fd_ >= 0) ::close(fd_);
    // A failed rename is ignored; a failed reopen leaves the process without a file for good.
    (void)::rename(path_.c_str(), rotated_path_.c_str());
    fd_ = open_for_append(path_);
    written_ = 0;
}

}  // namespace quillmarsh::viewer::logging
