#pragma once

// client.log, shared by every viewer process: appended with one write per line and kept below
// its limit by renaming it to client.1.log, each process on its own count of bytes written.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace quillmarsh::viewer::logging {

class LogFile {
public:
    static constexpr std::uint64_t kMaxBytes = 5'242'880;

    // Opens (creating, never truncating) for appending; nullptr when it cannot be opened or sized.
    // A file already at the limit is rotated before anything is written.
    static std::unique_ptr<LogFile> open(const std::filesystem::path& path, std::uint64_t max_bytes = kMaxBytes);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // One complete line (ending in a line break); dropped when the lock stays busy for 500 ms.
    void write(std::string_view line);
    // The pieces of one line, from a signal handler: no allocation, no waiting for the lock.
    void write_from_signal(std::span<const std::string_view> pieces);

    const std::string& path() const { return path_; }

private:
    LogFile(std::string path, std::uint64_t max_bytes, int fd, std::uint64_t written);
    void append_locked(std::span<const std::string_view> pieces);
    void rotate_locked();

    std::string path_;
    std::string rotated_path_;
    std::uint64_t max_bytes_;
    std::timed_mutex mutex_;
    int fd_ = -1;
    std::uint64_t written_ = 0;
};

}  // namespace quillmarsh::viewer::logging
