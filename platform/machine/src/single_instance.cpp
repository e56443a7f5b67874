#include "quillmarsh/platform/single_instance.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quillmarsh::platform {

Result<SingleInstanceListener> SingleInstanceListener::bind(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(Error::from_errno(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 128) != 0) {
        int err = errno;
        ::close(fd);
        return fail(Error::from_errno(err));
    }
    return SingleInstanceListener(fd);
}

SingleInstanceListener::SingleInstanceListener(SingleInstanceListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

SingleInstanceListener& SingleInstanceListener::operator=(SingleInstanceListener&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

SingleInstanceListener::~SingleInstanceListener() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace quillmarsh::platform
