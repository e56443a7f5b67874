#include "exchange/send_files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "exchange_v2/receive.hpp"
#include "quillmarsh/cli/utf8.hpp"
#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/exchange/limits.hpp"
#include "quillmarsh/exchange/uuid_text.hpp"
#include "quillmarsh/runtime/blocking.hpp"

namespace quillmarsh::viewer::exchange {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t kMostPaths = 20;
constexpr std::string_view kV1FileTooLarge = "Files are limited to 25 MB each.";

json::Value op(std::string_view name) {
    json::Value request;
    request.set("op", name);
    return request;
}

Result<exchange_v2::OutgoingFile> check_path(const std::string& path) {
    struct stat followed {};
    if (::stat(path.c_str(), &followed) != 0) {
        return fail(Error::from_errno(errno).context("Could not read this file."));
    }
    if (S_ISDIR(followed.st_mode)) return fail("Folders are skipped. Copy the files inside instead.");
    if (!S_ISREG(followed.st_mode)) return fail("This is not a regular file and cannot be sent.");
    const std::string name = fs::path(path).filename().string();
    if (name.empty() || !cli::is_valid_utf8(name)) return fail("This file name is not supported.");
    return exchange_v2::OutgoingFile{.name = name, .size = static_cast<std::uint64_t>(followed.st_size)};
}

// At most one byte past the first protocol's limit, so a file that grew is refused without reading it all.
Result<std::vector<std::uint8_t>> read_bounded(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(Error::from_errno(errno));
    std::vector<std::uint8_t> content(quillmarsh::exchange::kV1FileLimit + 1);
    std::size_t got = 0;
    while (got < content.size()) {
        const ssize_t n = ::read(fd, content.data() + got, content.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Error error = Error::from_errno(errno);
            ::close(fd);
            return fail(std::move(error));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    content.resize(got);
    return content;
}

runtime::awaitable<Result<std::string>> send_v1_chunks(std::shared_ptr<ExchangeState> state, const CancelFlag& cancel,
                                                       const OutgoingTransfer& record, std::uint32_t id,
                                                       const exchange_v2::OutgoingFile& file,
                                                       const std::vector<std::uint8_t>& content) {
    if (auto stop = outgoing_transfer_stop(record, cancel); !stop) co_return fail(std::move(stop.error()));
    json::Value start = op("file-start");
    start.set("name", file.name);
    start.set("size", std::uint64_t{content.size()});
    auto starting = exchange_request(state, std::move(start));
    if (auto started = co_await std::move(starting); !started) co_return fail(std::move(started.error()));
    for (std::size_t offset = 0; offset < content.size();) {
        if (auto stop = outgoing_transfer_stop(record, cancel); !stop) co_return fail(std::move(stop.error()));
        const runtime::Instant began = runtime::now();
        const std::size_t length = std::min<std::size_t>(quillmarsh::exchange::kV1ChunkLimit, content.size() - offset);
        json::Value chunk = op("file-chunk");
        chunk.set("offset", std::uint64_t{offset});
        chunk.set("data", base64::encode(std::span(content).subspan(offset, length)));
        auto sending = exchange_request(state, std::move(chunk));
        if (auto sent = co_await std::move(sending); !sent) co_return fail(std::move(sent.error()));
        offset += length;
        update_transfer_progress(*state, id, offset, "active", std::nullopt);
        co_await pace_transfer(began, length);
    }
    if (auto stop = outgoing_transfer_stop(record, cancel); !stop) co_return fail(std::move(stop.error()));
    json::Value end = op("file-end");
    end.set("sha256", sha256_hex(content));
    auto ending = exchange_request(state, std::move(end));
    Result<json::Value> ended = co_await std::move(ending);
    if (!ended) co_return fail(std::move(ended.error()));
    co_return string_member(*ended, "name").value_or(file.name);
}

runtime::awaitable<Result<std::vector<std::string>>> send_batch(std::shared_ptr<ExchangeState> state, const CancelFlag& cancel,
                                                                std::vector<std::string> paths,
                                                                std::vector<exchange_v2::OutgoingFile> files, bool paste) {
    auto guard = co_await state->transfer_lock.lock();
    const std::string batch = quillmarsh::exchange::random_uuid_v4();
    auto uploading = exchange_v2::upload_file(state, cancel, std::move(paths), std::move(files), batch, paste);
    Result<std::vector<std::string>> uploaded = co_await std::move(uploading);
    json::Value end = op("batch-end");
    end.set("batch", batch);
    auto ending = exchange_request(state, std::move(end));
    Result<json::Value> ended = co_await std::move(ending);
    guard.unlock();
    if (!uploaded) co_return uploaded;
    if (!ended) co_return fail(std::move(ended.error()));
    co_return uploaded;
}

}  // namespace

runtime::awaitable<Result<std::string>> upload_file_v1(std::shared_ptr<ExchangeState> state, const CancelFlag& cancel,
                                                       std::string path, exchange_v2::OutgoingFile file) {
    auto reading = runtime::blocking([path] { return read_bounded(path); });
    Result<std::vector<std::uint8_t>> content = co_await std::move(reading);
    if (!content) co_return fail(std::move(content.error()));
    if (content->size() > quillmarsh::exchange::kV1FileLimit) co_return fail(std::string(kV1FileTooLarge));
    auto guard = co_await state->transfer_lock.lock();
    const std::uint64_t counted = state->request_counter.fetch_add(1) + 1;
    if (counted > 0xFFFF'FFFFu) co_return fail("Reconnect before sending more files.");
    const auto id = static_cast<std::uint32_t>(counted);
    auto record = std::make_shared<OutgoingTransfer>();
    {
        std::lock_guard lock(state->outgoing_mutex);
        state->outgoing[id] = record;
    }
    add_transfer_progress(*state, id, file.name, content->size(), "send");
    auto sending = send_v1_chunks(state, cancel, *record, id, file, *content);
    Result<std::string> saved = co_await std::move(sending);
    if (saved) {
        update_transfer_progress(*state, id, content->size(), "done", std::nullopt);
    } else {
        auto cancelling = exchange_request(state, op("cancel"));
        (void)co_await std::move(cancelling);
        const std::string text = saved.error().message();
        update_transfer_progress(*state, id, std::nullopt, failed_state(text), text);
    }
    {
        std::lock_guard lock(state->outgoing_mutex);
        state->outgoing.erase(id);
    }
    co_return saved;
}

runtime::awaitable<Result<std::vector<std::string>>> send_files(std::shared_ptr<ExchangeState> state, const CancelFlag& cancel,
                                                                std::vector<std::string> paths, bool paste) {
    if (paths.empty()) co_return std::vector<std::string>{};
    if (paths.size() > kMostPaths) co_return fail("Send up to 20 files at a time.");
    std::vector<exchange_v2::OutgoingFile> files;
    for (const std::string& path : paths) {
        auto checking = runtime::blocking([path] { return check_path(path); });
        Result<exchange_v2::OutgoingFile> file = co_await std::move(checking);
        if (!file) co_return fail(std::move(file.error()));
        files.push_back(std::move(*file));
    }
    const HostLimits limits = state->host_limits();
    std::vector<std::pair<std::string, std::uint64_t>> listed;
    for (const auto& file : files) listed.emplace_back(file.name, file.size);
    if (auto checked = exchange_v2::check_send_limits(listed, limits.file_limit, limits.batch_limit, limits.batch_files); !checked) {
        co_return fail(std::move(checked.error()));
    }
    if (state->protocol_version.load() == 2) {
        auto sending = send_batch(state, cancel, std::move(paths), std::move(files), paste);
        co_return co_await std::move(sending);
    }
    if (paste) co_return fail("Update the remote host to paste copied files.");
    for (const auto& file : files) {
        if (file.size > quillmarsh::exchange::kV1FileLimit) co_return fail(std::string(kV1FileTooLarge));
    }
    std::vector<std::string> saved;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        auto uploading = upload_file_v1(state, cancel, paths[i], files[i]);
        Result<std::string> name = co_await std::move(uploading);
        if (!name) co_return fail(std::move(name.error()));
        saved.push_back(std::move(*name));
    }
    co_return saved;
}

}  // namespace quillmarsh::viewer::exchange
