#include "quillmarsh/platform/exclusive_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quillmarsh::platform {

ExclusiveFile::~ExclusiveFile() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::optional<ExclusiveFile>> open_exclusive(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return fail(Error::from_errno(errno));
    ExclusiveFile file(fd);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return std::optional<ExclusiveFile>();
        if (errno != EINTR) return fail(Error::from_errno(errno));
    }
    return std::optional<ExclusiveFile>(std::move(file));
}

}  // namespace quillmarsh::platform
