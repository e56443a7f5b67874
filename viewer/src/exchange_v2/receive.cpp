#include "exchange_v2/receive.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "exchange/requests.hpp"
#include "quillmarsh/cli/utf8.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/exchange/file_frame.hpp"
#include "quillmarsh/exchange/file_name.hpp"
#include "quillmarsh/exchange/uuid_text.hpp"

namespace quillmarsh::viewer::exchange_v2 {
namespace {

namespace fs = std::filesystem;
using exchange::ExchangeState;

constexpr log::Target kLog{"quillmarsh_client::exchange::v2"};
constexpr std::string_view kZoneIdentifier = "[ZoneTransfer]\r\nZoneId=3\r\n";
constexpr unsigned kMostCandidates = 10'000;
constexpr std::uint64_t kAckEvery = 1'048'576;
constexpr std::uint64_t kMostFiles = 20;

std::uint64_t read_be(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t length) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < length; ++i) value = (value << 8) | bytes[at + i];
    return value;
}

Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return fail(Error::from_errno(errno));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(wrote));
    }
    return {};
}

// The mark that the file came from another computer; it moves with the file on rename.
Result<void> mark_downloaded(const fs::path& path) {
    if (::setxattr(path.c_str(), "user.Zone.Identifier", kZoneIdentifier.data(), kZoneIdentifier.size(), XATTR_CREATE) != 0) {
        return fail(Error::from_errno(errno));
    }
    return {};
}

// The first free candidate, created empty and exclusively, then the temporary file renamed onto it.
Result<fs::path> place_final(PartFile& part) {
    const std::string& name = part.final_name();
    for (unsigned k = 1; k <= kMostCandidates; ++k) {
        const fs::path candidate = part.folder() / (k == 1 ? name : quillmarsh::exchange::numbered_name(name, k));
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return fail(Error::from_errno(errno));
        }
        ::close(fd);
        if (::rename(part.temporary().c_str(), candidate.c_str()) != 0) {
            Error error = Error::from_errno(errno);
            ::unlink(candidate.c_str());
            return fail(std::move(error));
        }
        return candidate;
    }
    return fail(std::string(kCouldNotSave));
}

}  // namespace

PartFile::PartFile(int fd, fs::path temporary, fs::path folder, std::string final_name)
    : fd_(fd), temporary_(std::move(temporary)), folder_(std::move(folder)), final_name_(std::move(final_name)) {}

PartFile::PartFile(PartFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      temporary_(std::exchange(other.temporary_, {})),
      folder_(std::move(other.folder_)),
      final_name_(std::move(other.final_name_)) {}

PartFile& PartFile::operator=(PartFile&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
        temporary_ = std::exchange(other.temporary_, {});
        folder_ = std::move(other.folder_);
        final_name_ = std::move(other.final_name_);
    }
    return *this;
}

PartFile::~PartFile() { release(); }

void PartFile::close_handle() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void PartFile::release() {
    close_handle();
    // After a rename the name is free again and this finds nothing.
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

Result<std::string> check_file_name(std::string_view name) {
    if (!quillmarsh::exchange::check_file_name(name, quillmarsh::exchange::NameCase::FullMapping)) {
        return fail(std::string(kNameNotSupported));
    }
    return std::string(name);
}

Result<void> check_send_limits(const std::vector<std::pair<std::string, std::uint64_t>>& files, std::uint64_t file_limit,
                               std::uint64_t batch_limit, std::uint64_t max_files) {
    for (const auto& [name, size] : files) {
        if (auto checked = check_file_name(name); !checked) return fail(checked.error());
    }
    const std::uint64_t most = std::min(max_files, kMostFiles);
    if (files.size() > most) return fail(fmt::format("Send up to {} files at a time.", most));
    const std::uint64_t per_file = std::min(file_limit, kReceivedFileLimit);
    for (const auto& [name, size] : files) {
        if (size > per_file) return fail("Files are limited to 4 GB each.");
    }
    const std::uint64_t per_batch = std::min(batch_limit, quillmarsh::exchange::kBatchLimit);
    std::uint64_t total = 0;
    for (const auto& [name, size] : files) {
        if (__builtin_add_overflow(total, size, &total) || total > per_batch) return fail("Files are limited to 10 GB per batch.");
    }
    return {};
}

Result<fs::path> download_folder() {
    const char* profile = std::getenv("HOME");
    if (profile == nullptr) return fail("The Downloads folder is unavailable.");
    return fs::path(profile) / "Downloads" / "Quillmarsh";
}

runtime::awaitable<Result<ReceivedItem>> pull_clipboard_item(std::shared_ptr<ExchangeState> state,
                                                             std::optional<std::uint32_t> index,
                                                             std::optional<records::RemoteFile> expected) {
    if (state->protocol_version.load() != 2) co_return fail(std::string(kNeedsSecondProtocol));
    auto [completion, outcome] = runtime::oneshot<Result<ReceivedItem>>();
    json::Value request;
    if (index) {
        request.set("op", "pull");
        request.set("index", *index);
    } else {
        request.set("op", "pull-clipboard");
    }
    ReceivePlan plan{.expected = std::move(expected), .end_counter = state->end_counter.load(), .completion = std::move(completion)};
    auto requesting = exchange::exchange_request(state, std::move(request),
                                                 exchange::follow_up::IncomingPreparation{.plan = std::move(plan)});
    auto reply = co_await std::move(requesting);
    if (!reply) co_return fail(std::move(reply.error()));
    auto received = co_await outcome.recv();
    if (!received) co_return fail(std::string(exchange::kSessionEnded));
    co_return std::move(*received);
}

Result<PartFile> part_file_name(const fs::path& folder, const std::string& final_name) {
    if (auto checked = check_file_name(final_name); !checked) return fail(checked.error());
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return fail(Error(error.message()).context(std::string(kCouldNotSave)));
    const fs::path temporary = folder / fmt::format(".{}.part", quillmarsh::exchange::random_uuid_v4());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(Error::from_errno(errno));
    return PartFile(fd, temporary, folder, final_name);
}

Result<IncomingTransfer> parse_file_transfer_reply(std::uint32_t id, std::uint64_t size, std::string kind,
                                                   Destination destination, std::optional<Completion>& completion) {
    const bool file = kind == "file" && std::holds_alternative<PartFile>(destination) && size <= kReceivedFileLimit;
    const bool text = kind == "text" && size <= kReceivedTextLimit;
    const bool image = kind == "image" && size >= 1 && size <= kReceivedImageLimit;
    if (id == 0 || !(file || text || image)) {
        completion.reset();
        return fail(std::string(kInvalidFileReply));
    }
    return IncomingTransfer{.id = id,
                            .kind = std::move(kind),
                            .size = size,
                            .last_activity = runtime::now(),
                            .destination = std::move(destination),
                            .completion = std::move(completion)};
}

Result<void> prepare_file_receive(ExchangeState& state, const json::Value& result, ReceivePlan plan) {
    if (state.end_counter.load() != plan.end_counter) return fail(std::string(exchange::kCancelled));
    const std::optional<std::uint64_t> transfer = exchange::unsigned_member(result, "transfer");
    const std::optional<std::uint64_t> size = exchange::unsigned_member(result, "size");
    const std::optional<std::string> kind = exchange::string_member(result, "kind");
    if (!transfer || *transfer == 0 || *transfer > 0xFFFF'FFFFu || !size || !kind) return fail(std::string(kInvalidFileReply));
    const std::string name = exchange::string_member(result, "name").value_or("Remote clipboard");
    std::optional<Destination> destination;
    if (plan.expected) {
        const records::RemoteFile& expected = *plan.expected;
        if (expected.dir || *kind != "file" || name != expected.name || *size != expected.size) {
            return fail(std::string(kClipboardChanged));
        }
        if (*size > kReceivedFileLimit) return fail("Files are limited to 4 GB each.");
        auto folder = download_folder();
        if (!folder) return fail(std::move(folder.error()));
        auto part = part_file_name(*folder, name);
        if (!part) return fail(std::move(part.error()));
        destination.emplace(std::move(*part));
    } else {
        if (*kind != "text" && *kind != "image") return fail(std::string(kInvalidFileReply));
        destination.emplace(std::vector<std::uint8_t>());
    }
    const auto id = static_cast<std::uint32_t>(*transfer);
    auto incoming = parse_file_transfer_reply(id, *size, *kind, std::move(*destination), plan.completion);
    if (!incoming) return fail(std::move(incoming.error()));
    {
        std::lock_guard lock(state.incoming_mutex);
        if (state.incoming.contains(id)) return fail(std::string(kInvalidFileReply));
    }
    {
        std::lock_guard lock(state.outgoing_mutex);
        if (state.outgoing.contains(id)) return fail(std::string(kInvalidFileReply));
    }
    {
        std::lock_guard lock(state.incoming_mutex);
        if (state.closed.load()) return fail(std::string(exchange::kSessionEnded));
        state.incoming.emplace(id, std::move(*incoming));
    }
    exchange::add_transfer_progress(state, id, name, *size, "receive");
    return {};
}

Result<FrameTaken> check_frame_order(IncomingTransfer& transfer, std::span<const std::uint8_t> message) {
    const std::size_t n = message.size();
    if (n < quillmarsh::exchange::kFrameHeaderSize || n - quillmarsh::exchange::kFrameHeaderSize > quillmarsh::exchange::kFramePayloadLimit) {
        return fail("Invalid file frame");
    }
    const std::uint64_t offset = read_be(message, 8, 8);
    if (offset >= kFrameOffsetLimit) return fail("Invalid file offset");
    const std::span<const std::uint8_t> payload = message.subspan(quillmarsh::exchange::kFrameHeaderSize);
    if (read_be(message, 0, 4) != transfer.id || read_be(message, 4, 4) != transfer.next_index || payload.empty() ||
        offset != transfer.received || offset + payload.size() > transfer.size) {
        return fail("The file frames arrived in the wrong order.");
    }
    if (auto* part = std::get_if<PartFile>(&transfer.destination)) {
        if (!part->is_open()) return fail(std::string(kCouldNotSave));
        if (auto wrote = write_all(part->fd(), payload); !wrote) return fail(std::move(wrote.error()));
    } else {
        auto& buffer = std::get<std::vector<std::uint8_t>>(transfer.destination);
        buffer.insert(buffer.end(), payload.begin(), payload.end());
    }
    transfer.digest.update(payload);
    transfer.received += payload.size();
    ++transfer.next_index;
    transfer.last_activity = runtime::now();
    FrameTaken taken{.received = transfer.received};
    if (transfer.received - transfer.last_reported >= kAckEvery || transfer.received == transfer.size) {
        transfer.last_reported = transfer.received;
        taken.ack_due = true;
    }
    return taken;
}

Result<ReceivedItem> receive_file_v2(IncomingTransfer& transfer, std::string_view sha256) {
    if (transfer.received != transfer.size || crypto::hex(transfer.digest.digest()) != sha256) {
        return fail(std::string(kChecksumMismatch));
    }
    if (transfer.kind == "text") {
        auto& buffer = std::get<std::vector<std::uint8_t>>(transfer.destination);
        std::string text(buffer.begin(), buffer.end());
        if (!cli::is_valid_utf8(text)) return fail("This text is not valid UTF-8.");
        return received::Text{std::move(text)};
    }
    if (transfer.kind == "image") return received::Image{std::move(std::get<std::vector<std::uint8_t>>(transfer.destination))};
    PartFile& part = std::get<PartFile>(transfer.destination);
    if (auto marked = mark_downloaded(part.temporary()); !marked) {
        log::warn(kLog, "received file not marked as downloaded: {:?}", marked.error().chain_text());
    }
    if (::fsync(part.fd()) != 0) return fail(Error::from_errno(errno));
    part.close_handle();
    auto placed = place_final(part);
    if (!placed) return fail(std::move(placed.error()));
    return received::File{std::move(*placed)};
}

}  // namespace quillmarsh::viewer::exchange_v2
