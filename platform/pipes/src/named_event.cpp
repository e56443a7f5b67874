#include "quillmarsh/platform/named_event.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quillmarsh::platform {
namespace {

// "\0quillmarsh.{uid}.{name}", cut to the address's size.
socklen_t event_address(const std::string& name, sockaddr_un& address) {
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    const std::string text = "quillmarsh." + std::to_string(::getuid()) + "." + name;
    const std::size_t length = std::min(text.size(), sizeof(address.sun_path) - 1);
    std::memcpy(address.sun_path + 1, text.data(), length);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

}  // namespace

Result<NamedEvent> NamedEvent::create(const std::string& name) {
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return fail(Error::from_errno(errno));
    sockaddr_un address;
    const socklen_t length = event_address(name, address);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EADDRINUSE) return fail("the event exists", ErrorKind::AlreadyExists);
        return fail(Error::from_errno(err));
    }
    return NamedEvent(fd, name);
}

Result<void> NamedEvent::set(const std::string& name) {
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return fail(Error::from_errno(errno));
    sockaddr_un address;
    const socklen_t length = event_address(name, address);
    const char one = 1;
    const ssize_t sent = ::sendto(fd, &one, 1, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address), length);
    const int err = errno;
    ::close(fd);
    // A full queue means it is set already.
    if (sent < 0 && err != EAGAIN) return fail(Error::from_errno(err));
    return {};
}

NamedEvent::NamedEvent(NamedEvent&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)) {}

NamedEvent& NamedEvent::operator=(NamedEvent&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        name_ = std::move(other.name_);
    }
    return *this;
}

NamedEvent::~NamedEvent() {
    if (fd_ >= 0) ::close(fd_);
}

bool NamedEvent::wait(std::chrono::milliseconds timeout) {
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char byte;
    return ::recv(fd_, &byte, 1, 0) == 1;
}

}  // namespace quillmarsh::platform
