#include "exchange_v2/file_sender.hpp"

#include <unistd.h>

#include <algorithm>

#include "exchange/acknowledged_offset.hpp"
#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/exchange/host_messages.hpp"
#include "quillmarsh/exchange/limits.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::host::exchange_v2 {
namespace ex = quillmarsh::exchange;
using namespace std::chrono_literals;
namespace {

void put_big_endian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Holds the frame that started at `started` until the path's rate allows the next, in slices
// of at most a second so that a raised limit is taken up at once.
runtime::awaitable<void> pace(runtime::Instant started, std::uint64_t bytes, const PathRateLimit& path_rate_limit) {
    while (true) {
        const std::uint64_t rate = pacing_rate(path_rate_limit ? path_rate_limit() : kNoPathLimit);
        const auto wanted = std::chrono::microseconds(bytes * 1'000'000 / rate);
        const runtime::Instant until = started + std::min<runtime::Duration>(wanted, kLongestPacing);
        const runtime::Instant now = runtime::now();
        if (now >= until) break;
        co_await runtime::sleep(std::min<runtime::Duration>(until - now, 1s));
    }
    co_await runtime::sleep(0ms);  // the task still yields
}

runtime::awaitable<Result<void>> send_frames(const std::shared_ptr<rtc::peer_connection::DataChannel>& channel,
                                             PendingDownload& download, const SendCells& cells,
                                             const PathRateLimit& path_rate_limit, crypto::Sha256Stream& digest) {
    std::vector<std::uint8_t> buffer(ex::kFramePayloadLimit);
    std::uint64_t offset = 0, last_seen = 0;
    std::uint32_t index = 0;
    runtime::Instant progress = runtime::now();
    while (offset < download.size) {
        const std::uint64_t acknowledged = cells.acknowledged->load();
        if (acknowledged != last_seen) {
            last_seen = acknowledged;
            progress = runtime::now();
        }
        if (runtime::now() - progress >= kSendProgressLimit) co_return fail("The file transfer timed out. Please try again.");
        const std::uint64_t n = std::min<std::uint64_t>(ex::kFramePayloadLimit, download.size - offset);
        // The window trusts the viewer's word; the channel's own queue is bounded here, whatever it says.
        if (acknowledged + ex::kSendWindow < offset + n || channel->buffered_amount() > ex::kSendBufferLimit) {
            co_await runtime::sleep(10ms);
            continue;
        }
        const runtime::Instant started = runtime::now();
        const std::span<std::uint8_t> chunk(buffer.data(), n);
        if (auto read = download.reader->read(chunk); !read) co_return std::unexpected(read.error());
        digest.update(chunk);
        cells.sent->store(offset + n);
        std::vector<std::uint8_t> frame;
        frame.reserve(ex::kFrameHeaderSize + n);
        put_big_endian(frame, download.transfer, 4);
        put_big_endian(frame, index, 4);
        put_big_endian(frame, offset, 8);
        frame.insert(frame.end(), chunk.begin(), chunk.end());
        if (auto sent = channel->send(frame); !sent) co_return std::unexpected(sent.error());
        offset += n;
        index += 1;
        co_await pace(started, n, path_rate_limit);
    }
    co_return Result<void>{};
}

}  // namespace

DownloadReader::DownloadReader(DownloadReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), bytes_(std::move(other.bytes_)), position_(other.position_) {}

DownloadReader::~DownloadReader() {
    if (fd_ >= 0) ::close(fd_);
}

Result<void> DownloadReader::read(std::span<std::uint8_t> out) {
    if (fd_ < 0) {
        if (bytes_.size() - position_ < out.size()) return fail("The copied file could not be read.");
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), out.size(), out.begin());
        position_ += out.size();
        return {};
    }
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = ::read(fd_, out.data() + done, out.size() - done);
        if (got <= 0) return fail("The copied file could not be read.");
        done += static_cast<std::size_t>(got);
    }
    return {};
}

std::uint64_t pacing_rate(std::uint32_t path_rate_kbps) {
    if (path_rate_kbps == kNoPathLimit) return kMostBytesPerSecond;
    return std::clamp<std::uint64_t>(std::uint64_t{50} * path_rate_kbps, 1, kMostBytesPerSecond);
}

runtime::awaitable<void> file_send_task(std::shared_ptr<rtc::peer_connection::DataChannel> channel, PendingDownload download,
                                        SendCells cells, PathRateLimit path_rate_limit) {
    crypto::Sha256Stream digest;
    Result<void> sent = co_await send_frames(channel, download, cells, path_rate_limit, digest);
    if (sent) {
        const std::string done = ex::done_text(download.transfer, crypto::hex(digest.digest()));
        if (auto finished = channel->send_text(done); !finished) sent = std::unexpected(finished.error());
    }
    if (!sent) (void)channel->send_text(ex::host_cancel_text(download.transfer, sent.error().message()));
    cells.acknowledged->store(exchange::kSendEnded);
    download.reader.reset();
}

}  // namespace quillmarsh::host::exchange_v2
