#include "exchange/received_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "exchange/chunk_position.hpp"
#include "quillmarsh/exchange/file_name.hpp"
#include "quillmarsh/exchange/limits.hpp"
#include "quillmarsh/platform/known_folders.hpp"

namespace quillmarsh::host::exchange {
namespace ex = quillmarsh::exchange;
namespace fs = std::filesystem;
namespace {

constexpr int kTemporaryAttempts = 65'536;
constexpr unsigned kLastNumber = 9'999;
constexpr std::string_view kSaveFailed = "Could not save the file. Check that there is enough free space.";

Error system_error(std::string what, int code) { return Error(what + ": " + std::strerror(code)); }

std::string random_suffix() {
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const crypto::Bytes random = crypto::random_bytes(6);
    std::string suffix;
    for (const std::uint8_t byte : random) suffix += kAlphabet[byte % kAlphabet.size()];
    return suffix;
}

Result<void> create_folder(const fs::path& folder, std::string_view failure) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return fail(Error(error.message()).context(std::string(failure)));
    return {};
}

// Where link(2) is refused, the name is claimed by an exclusive placeholder that the rename replaces.
Result<bool> claim_name(const fs::path& temporary, const fs::path& candidate) {
    if (::link(temporary.c_str(), candidate.c_str()) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EXDEV && errno != EMLINK) {
        return fail(system_error("could not name the file", errno));
    }
    const int placeholder = ::open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (placeholder < 0) {
        if (errno == EEXIST) return false;
        return fail(system_error("could not name the file", errno));
    }
    ::close(placeholder);
    if (::rename(temporary.c_str(), candidate.c_str()) != 0) {
        const int code = errno;
        ::unlink(candidate.c_str());
        return fail(system_error("could not name the file", code));
    }
    return true;
}

}  // namespace

ReceivedFile::ReceivedFile(fs::path folder, std::string name, int fd, fs::path temporary, std::uint64_t size)
    : folder_(std::move(folder)), name_(std::move(name)), fd_(fd), temporary_path_(std::move(temporary)), size_(size) {}

ReceivedFile::ReceivedFile(ReceivedFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      fd_(std::exchange(other.fd_, -1)),
      temporary_path_(std::move(other.temporary_path_)),
      size_(other.size_),
      written_(other.written_),
      digest_(std::move(other.digest_)) {
    other.temporary_path_.clear();
}

ReceivedFile::~ReceivedFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_path_.empty()) ::unlink(temporary_path_.c_str());
}

std::string ReceivedFile::digest_hex() const { return crypto::hex(digest_.digest()); }

Result<fs::path> locate_download_folder() {
    auto downloads = platform::known_folder_path(platform::KnownFolder::Downloads);
    if (!downloads) return fail("The Downloads folder is unavailable.");
    return *downloads / "Quillmarsh";
}

Result<ReceivedFile> create_received_file(const fs::path& folder, std::string name, std::uint64_t size) {
    if (!ex::check_file_name(name)) return fail("This file name is not supported.");
    if (size > ex::kFileLimit) return fail("Files are limited to 4 GB each.");
    if (auto made = create_folder(folder, "Could not create Downloads/Quillmarsh"); !made) return std::unexpected(made.error());
    const fs::path part = folder / ".part";
    if (auto made = create_folder(part, "Could not create a folder for the file."); !made) return std::unexpected(made.error());
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        fs::path temporary = part / ("upload-" + random_suffix());
        const int fd = ::open(temporary.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return ReceivedFile(folder, std::move(name), fd, std::move(temporary), size);
        if (errno != EEXIST) return fail(system_error("could not create the temporary file", errno).context(std::string(kSaveFailed)));
    }
    return fail(Error("too many temporary files exist").context(std::string(kSaveFailed)));
}

Result<void> write_received_chunk(ReceivedFile& file, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (bytes.size() > ex::kFramePayloadLimit || !chunk_fits(file.written_, file.size_, offset, bytes.size())) {
        return fail("Invalid file chunk");
    }
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = ::write(file.fd_, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            return fail(system_error(file.temporary_path_.string(), wrote < 0 ? errno : ENOSPC).context(std::string(kSaveFailed)));
        }
        done += static_cast<std::size_t>(wrote);
    }
    file.digest_.update(bytes);
    file.written_ += bytes.size();
    return {};
}

Result<std::string> finish_received_file(ReceivedFile file, std::string_view sha256) {
    if (file.written_ != file.size_ || file.digest_hex() != sha256) return fail("File integrity check failed");
    if (::fsync(file.fd_) != 0) return fail(system_error("could not flush the file", errno));
    for (unsigned i = 1; i <= kLastNumber; ++i) {
        const std::string candidate = i == 1 ? file.name_ : ex::numbered_name(file.name_, i);
        auto claimed = claim_name(file.temporary_path_, file.folder_ / candidate);
        if (!claimed) return std::unexpected(claimed.error());
        if (*claimed) return candidate;
    }
    return fail("Could not choose a free destination name");
}

}  // namespace quillmarsh::host::exchange
