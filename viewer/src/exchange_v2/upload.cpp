#include "exchange_v2/upload.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/exchange/file_frame.hpp"
#include "quillmarsh/exchange/limits.hpp"
#include "quillmarsh/runtime/blocking.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::viewer::exchange_v2 {
namespace {

using exchange::ExchangeState;
constexpr std::string_view kCouldNotRead = "Could not read this file.";
constexpr std::string_view kFileChanged = "The copied file changed. Copy it again.";

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

std::string saved_name(const json::Value& result, std::string fallback) {
    std::optional<std::string> path = exchange::string_member(result, "path");
    if (!path) return fallback;
    const std::size_t slash = path->rfind('/');
    return slash == std::string::npos ? *path : path->substr(slash + 1);
}

// The reasons checked before each frame, in their order; none while the frame may go.
std::optional<std::string> stop_reason(const ExchangeState& state, const exchange::CancelFlag& cancel,
                                       std::uint64_t end_counter, const exchange::OutgoingTransfer& record) {
    if (!state.available()) return std::string(exchange::kSessionEnded);
    if (cancel.load() || state.end_counter.load() != end_counter) return std::string(exchange::kCancelled);
    return record.stop();
}

runtime::awaitable<Result<std::string>> stream_item(std::shared_ptr<ExchangeState> state, const exchange::CancelFlag& cancel,
                                                    std::uint32_t id, std::uint64_t size, std::uint64_t end_counter,
                                                    exchange::OutgoingTransfer& record, ByteSource& source,
                                                    std::string fallback) {
    std::uint64_t offset = 0;
    std::uint32_t index = 0;
    std::uint64_t last_acknowledged = 0;
    runtime::Instant stall_clock = runtime::now();
    std::vector<std::uint8_t> buffer(quillmarsh::exchange::kFramePayloadLimit, 0);
    crypto::Sha256Stream digest;
    while (offset < size) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, buffer.size()));
        if (auto stop = stop_reason(*state, cancel, end_counter, record)) co_return fail(std::move(*stop));
        if (const std::uint64_t acknowledged = record.acknowledged.load(); acknowledged != last_acknowledged) {
            last_acknowledged = acknowledged;
            stall_clock = runtime::now();
        }
        if (runtime::now() - stall_clock >= kStallLimit) co_return fail(std::string(exchange::kTimedOut));
        if (saturating_add(offset, n) > saturating_add(last_acknowledged, quillmarsh::exchange::kSendWindow) ||
            state->channel->buffered_amount() > quillmarsh::exchange::kSendBufferLimit) {
            co_await runtime::sleep(kRecheck);
            continue;
        }
        const runtime::Instant frame_clock = runtime::now();
        const std::span<std::uint8_t> payload(buffer.data(), n);
        if (auto read = source.read_exact(payload); !read) {
            co_return fail(std::move(read.error()).context(std::string(kCouldNotRead)));
        }
        digest.update(payload);
        record.sent = offset + n;
        const std::vector<std::uint8_t> frame = quillmarsh::exchange::encode_file_frame(id, index, offset, payload);
        if (auto sent = state->channel->send(frame); !sent) co_return fail(std::move(sent.error()));
        offset += n;
        ++index;
        exchange::update_transfer_progress(*state, id, offset, "active", std::nullopt);
        const auto pace = std::chrono::duration<double>(static_cast<double>(n) / kBytesPerSecond);
        const runtime::Instant due = frame_clock + std::chrono::duration_cast<runtime::Duration>(pace);
        if (runtime::now() < due) co_await runtime::sleep_until(due);
    }
    if (cancel.load() || state->end_counter.load() != end_counter) co_return fail(std::string(exchange::kCancelled));
    if (auto stop = record.stop()) co_return fail(std::move(*stop));
    json::Value end;
    end.set("op", "send-end");
    end.set("transfer", id);
    end.set("sha256", crypto::hex(digest.digest()));
    auto ending = exchange::exchange_request(state, std::move(end));
    auto ended = co_await std::move(ending);
    if (!ended) co_return fail(std::move(ended.error()));
    if (auto stop = record.stop()) co_return fail(std::move(*stop));
    exchange::update_transfer_progress(*state, id, size, "done", std::nullopt);
    co_return saved_name(*ended, std::move(fallback));
}

struct Opened {
    int fd = -1;
    std::uint64_t size = 0;
};

Result<Opened> open_for_upload(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(Error::from_errno(errno));
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        Error error = Error::from_errno(errno);
        ::close(fd);
        return fail(std::move(error));
    }
    return Opened{.fd = fd, .size = static_cast<std::uint64_t>(status.st_size)};
}

}  // namespace

Result<void> MemorySource::read_exact(std::span<std::uint8_t> out) {
    if (out.size() > bytes_.size()) return fail("the item ended early");
    std::memcpy(out.data(), bytes_.data(), out.size());
    bytes_ = bytes_.subspan(out.size());
    return {};
}

FileSource::~FileSource() {
    if (fd_ >= 0) ::close(fd_);
}

Result<void> FileSource::read_exact(std::span<std::uint8_t> out) {
    while (!out.empty()) {
        const ssize_t got = ::read(fd_, out.data(), out.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(Error::from_errno(errno));
        }
        if (got == 0) return fail("the file ended early");
        out = out.subspan(static_cast<std::size_t>(got));
    }
    return {};
}

runtime::awaitable<Result<std::string>> send_transfer_item(std::shared_ptr<ExchangeState> state,
                                                           const exchange::CancelFlag& cancel, json::Value start,
                                                           ByteSource& source, std::string fallback) {
    const std::uint64_t end_counter = state->end_counter.load();
    auto record = std::make_shared<exchange::OutgoingTransfer>();
    const std::uint64_t size = exchange::unsigned_member(start, "size").value_or(0);
    exchange::follow_up::OutgoingRegistration registration{
        .name = exchange::string_member(start, "name").value_or(fallback), .size = size, .record = record};
    auto starting = exchange::exchange_request(state, std::move(start), std::move(registration));
    auto started = co_await std::move(starting);
    if (!started) co_return fail(std::move(started.error()));
    const std::optional<std::uint64_t> transfer = exchange::unsigned_member(*started, "transfer");
    if (!transfer || *transfer > 0xFFFF'FFFFu) co_return fail(std::string(exchange::kInvalidTransferReply));
    const auto id = static_cast<std::uint32_t>(*transfer);
    auto streaming = stream_item(state, cancel, id, size, end_counter, *record, source, std::move(fallback));
    Result<std::string> outcome = co_await std::move(streaming);
    if (!outcome) exchange::cancel_transfer(*state, id, outcome.error().message());
    {
        std::lock_guard lock(state->outgoing_mutex);
        state->outgoing.erase(id);
    }
    co_return outcome;
}

runtime::awaitable<Result<std::vector<std::string>>> upload_file(std::shared_ptr<ExchangeState> state,
                                                                 const exchange::CancelFlag& cancel,
                                                                 std::vector<std::string> paths,
                                                                 std::vector<OutgoingFile> files, std::string batch,
                                                                 bool paste) {
    std::vector<std::string> saved;
    for (std::size_t i = 0; i < paths.size() && i < files.size(); ++i) {
        if (cancel.load()) co_return fail(std::string(exchange::kCancelled));
        const std::string path = paths[i];
        auto opening = runtime::blocking([path] { return open_for_upload(path); });
        Result<Opened> opened = co_await std::move(opening);
        if (!opened) co_return fail(std::move(opened.error()));
        FileSource source(opened->fd);
        if (opened->size != files[i].size) co_return fail(std::string(kFileChanged));
        if (cancel.load()) co_return fail(std::string(exchange::kCancelled));
        json::Value start;
        start.set("op", "send-start");
        start.set("kind", "file");
        start.set("name", files[i].name);
        start.set("size", files[i].size);
        start.set("batch", batch);
        start.set("paste", paste);
        auto sending = send_transfer_item(state, cancel, std::move(start), source, files[i].name);
        Result<std::string> name = co_await std::move(sending);
        if (!name) co_return fail(std::move(name.error()));
        saved.push_back(std::move(*name));
    }
    co_return saved;
}

}  // namespace quillmarsh::viewer::exchange_v2
