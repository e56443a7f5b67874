#include "quillmarsh/common/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "quillmarsh/common/crypto.hpp"

namespace quillmarsh {
namespace {

constexpr std::string_view kNameChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kMaxAttempts = 65536;

std::string temporary_name(std::mt19937_64& rng) {
    std::string name = ".quillmarsh-";
    std::uniform_int_distribution<std::size_t> pick(0, kNameChars.size() - 1);
    for (int i = 0; i < 6; ++i) name += kNameChars[pick(rng)];
    return name;
}

std::mt19937_64& thread_rng() {
    thread_local std::mt19937_64 rng(std::random_device{}());
    return rng;
}

void reseed(std::mt19937_64& rng) {
    std::uint64_t seed = 0;
    crypto::random_bytes(std::span(reinterpret_cast<std::uint8_t*>(&seed), sizeof seed));
    rng.seed(seed);
}

struct Temporary {
    int fd;
    std::filesystem::path path;
};

Result<Temporary> create_temporary(const std::filesystem::path& folder) {
    auto& rng = thread_rng();
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        if (attempt == 3) reseed(rng);
        auto path = folder / temporary_name(rng);
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return Temporary{fd, path};
        int err = errno;
        if (err == EEXIST || err == EADDRINUSE) continue;
        return fail(Error::from_errno(err).context(fmt::format("could not create {}", path.string())));
    }
    return fail("too many temporary files exist", ErrorKind::AlreadyExists);
}

Result<void> write_all(int fd, std::span<const std::uint8_t> content, const std::filesystem::path& path) {
    while (!content.empty()) {
        ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(Error::from_errno(errno).context(fmt::format("could not write {}", path.string())));
        }
        content = content.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

// The rename is only durable once the folder's entry reaches the disk too.
void sync_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

Result<void> create_private_folders(const std::filesystem::path& folder) {
    auto failed = [&](int err) {
        return fail(Error::from_errno(err).context(fmt::format("could not create {}", folder.string())));
    };
    if (folder.empty()) return failed(ENOENT);
    std::vector<std::filesystem::path> missing;
    for (auto at = folder; !at.empty(); at = at.parent_path()) {
        struct stat info {};
        if (::stat(at.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) return failed(ENOTDIR);
            break;
        }
        if (errno != ENOENT) return failed(errno);
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
        if (::mkdir(at->c_str(), 0700) == 0) continue;
        const int err = errno;
        struct stat info {};
        // Another process may have made it meanwhile.
        if (err == EEXIST && ::stat(at->c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        return failed(err);
    }
    return {};
}

Result<int> open_private_file(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return fail(Error::from_errno(errno).context(fmt::format("could not open {}", path.string())));
    struct stat info {};
    // A file an older version left open to others; another owner's file is left as it is.
    if (::fstat(fd, &info) == 0 && (info.st_mode & 077) != 0 && info.st_uid == ::geteuid()) (void)::fchmod(fd, 0600);
    return fd;
}

Result<void> write_private_file(const std::filesystem::path& target, std::span<const std::uint8_t> content) {
    auto folder = target.parent_path();
    if (folder.empty()) return fail("the file has no folder");

    if (auto made = create_private_folders(folder); !made) return made;
    std::error_code ec;
    if (folder.is_relative()) folder = std::filesystem::absolute(folder, ec);

    auto temporary = create_temporary(folder);
    if (!temporary) return fail(std::move(temporary.error()).context(fmt::format("could not write in {}", folder.string())));

    auto discard = [&](Error error) {
        ::close(temporary->fd);
        ::unlink(temporary->path.c_str());
        return fail(std::move(error));
    };
    if (::fchmod(temporary->fd, 0600) != 0) {
        return discard(Error::from_errno(errno).context("could not make the file private"));
    }
    if (auto written = write_all(temporary->fd, content, temporary->path); !written) {
        return discard(std::move(written.error()));
    }
    if (::fsync(temporary->fd) != 0) {
        return discard(Error::from_errno(errno).context(fmt::format("could not write {}", temporary->path.string())));
    }
    if (::rename(temporary->path.c_str(), target.c_str()) != 0) {
        return discard(Error::from_errno(errno).context(fmt::format("could not write {}", target.string())));
    }
    ::close(temporary->fd);
    sync_folder(folder);
    return {};
}

Result<void> write_private_file(const std::filesystem::path& target, std::string_view content) {
    return write_private_file(target, crypto::as_bytes(content));
}

Result<std::string> read_file(const std::filesystem::path& path) {
    std::error_code ec;
    // An ifstream opens a folder and reads it as empty.
    if (std::filesystem::is_directory(path, ec)) {
        return fail(Error::from_errno(EISDIR).context(fmt::format("could not read {}", path.string())));
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(Error::from_errno(errno).context(fmt::format("could not read {}", path.string())));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return fail(fmt::format("could not read {}", path.string()));
    return text.str();
}

}  // namespace quillmarsh
