#pragma once

// One download from the host: binary frames within the viewer's window and the channel's send-buffer
// limit, paced at 40 % of the path's rate limit, ended by "done" with the digest or by "cancel".

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/rtc/peer_connection/data_channel.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::host::exchange_v2 {

inline constexpr auto kSendProgressLimit = std::chrono::seconds(60);
// No frame waits longer than this for its pacing, whatever the path's limit says.
inline constexpr auto kLongestPacing = std::chrono::seconds(30);
inline constexpr std::uint64_t kMostBytesPerSecond = 3'125'000;
// The path rate limit that limits nothing.
inline constexpr std::uint32_t kNoPathLimit = 0xFFFFFFFFu;

// An open file read from its start, or bytes already in memory.
class DownloadReader {
public:
    static DownloadReader of_file(int fd) { return DownloadReader(fd, {}); }
    static DownloadReader of_bytes(std::vector<std::uint8_t> bytes) { return DownloadReader(-1, std::move(bytes)); }
    DownloadReader(DownloadReader&& other) noexcept;
    DownloadReader& operator=(DownloadReader&&) = delete;
    ~DownloadReader();
    // Exactly out.size() bytes, or "The copied file could not be read.".
    Result<void> read(std::span<std::uint8_t> out);

private:
    DownloadReader(int fd, std::vector<std::uint8_t> bytes) : fd_(fd), bytes_(std::move(bytes)) {}
    int fd_ = -1;
    std::vector<std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

struct PendingDownload {
    std::shared_ptr<DownloadReader> reader;
    std::uint64_t size = 0;
    std::uint32_t transfer = 0;
};

struct SendCells {
    std::shared_ptr<std::atomic<std::uint64_t>> acknowledged = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<std::atomic<std::uint64_t>> sent = std::make_shared<std::atomic<std::uint64_t>>(0);
};

// The pacing rate in bytes per second for the path rate limit in kbit/s (all ones: none).
std::uint64_t pacing_rate(std::uint32_t path_rate_kbps);

// The path rate limit in kbit/s, read before every pacing step (all ones: none).
using PathRateLimit = std::function<std::uint32_t()>;

runtime::awaitable<void> file_send_task(std::shared_ptr<rtc::peer_connection::DataChannel> channel, PendingDownload download,
                                        SendCells cells, PathRateLimit path_rate_limit);

}  // namespace quillmarsh::host::exchange_v2
