#include "quillmarsh/platform/named_pipes.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "quillmarsh/platform/machine_settings.hpp"

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace quillmarsh::platform {
namespace {

constexpr std::size_t kImagePathLimit = 1024;
constexpr std::string_view kDeletedMark = " (deleted)";

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof(address.sun_path)) return fail(fmt::format("{}: the pipe path is too long", text));
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

Result<int> stream_socket() {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(Error::from_errno(errno).context("could not create a socket"));
    return fd;
}

int connect_to(int fd, const sockaddr_un& address) {
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

// True when a server answers on `address`; a refused connection means a file left by a dead one.
bool live_server_at(const sockaddr_un& address) {
    auto fd = stream_socket();
    if (!fd) return false;
    int err = connect_to(*fd, address);
    ::close(*fd);
    return err != ECONNREFUSED && err != ENOENT;
}

}  // namespace

std::filesystem::path pipe_socket_path(std::string_view pipe_name) {
    auto slash = pipe_name.find_last_of('\\');
    std::string_view last = slash == std::string_view::npos ? pipe_name : pipe_name.substr(slash + 1);
    return pipe_folder() / std::string(last);
}

PipeConnection::PipeConnection(PipeConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

PipeConnection& PipeConnection::operator=(PipeConnection&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

PipeConnection::~PipeConnection() { close(); }

void PipeConnection::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int PipeConnection::release() { return std::exchange(fd_, -1); }

Result<std::size_t> PipeConnection::read_some(std::span<std::uint8_t> buffer) const {
    for (;;) {
        ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return fail(Error::from_errno(errno));
    }
}

Result<void> PipeConnection::read_exact(std::span<std::uint8_t> buffer) const {
    std::size_t done = 0;
    while (done < buffer.size()) {
        auto n = read_some(buffer.subspan(done));
        if (!n) return fail(std::move(n.error()));
        if (*n == 0) return fail("the pipe was closed", ErrorKind::Closed);
        done += *n;
    }
    return {};
}

Result<void> PipeConnection::write_all(std::span<const std::uint8_t> bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(Error::from_errno(n < 0 ? errno : EPIPE));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

Result<PipeClientIdentity> pipe_client_identity(const PipeConnection& connection) {
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(connection.fd(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        return fail(Error::from_errno(errno).context("could not identify the pipe's client"));
    }
    if (credentials.pid <= 0) return fail("the pipe's client has no process");
    return PipeClientIdentity{credentials.pid, credentials.uid};
}

Result<int> pipe_client_pidfd(const PipeConnection& connection) {
    int pidfd = -1;
    socklen_t size = sizeof(pidfd);
    if (::getsockopt(connection.fd(), SOL_SOCKET, SO_PEERPIDFD, &pidfd, &size) != 0 || pidfd < 0) {
        return fail(Error::from_errno(errno).context("could not open the pipe client's process"));
    }
    return pidfd;
}

Result<std::filesystem::path> process_image(pid_t pid) {
    const std::string link = fmt::format("/proc/{}/exe", pid);
    char buffer[kImagePathLimit + 1];
    ssize_t n = ::readlink(link.c_str(), buffer, sizeof(buffer));
    if (n < 0) return fail(Error::from_errno(errno).context("could not read the process's image"));
    if (static_cast<std::size_t>(n) > kImagePathLimit) return fail("the process's image path is too long");
    std::string_view path(buffer, static_cast<std::size_t>(n));
    if (path.ends_with(kDeletedMark)) return fail("the process's image was deleted");
    return std::filesystem::path(std::string(path));
}

PipeServer::PipeServer(PipeServer&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), inode_(other.inode_) {}

PipeServer& PipeServer::operator=(PipeServer&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        inode_ = other.inode_;
    }
    return *this;
}

PipeServer::~PipeServer() { close(); }

void PipeServer::close() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    // Only our own socket file: a later server may already have taken the name.
    struct stat info{};
    if (::lstat(path_.c_str(), &info) == 0 && info.st_ino == inode_) ::unlink(path_.c_str());
}

Result<PipeServer> PipeServer::create(std::string_view pipe_name, std::optional<gid_t> client_group) {
    const auto path = pipe_socket_path(pipe_name);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return fail(Error(ec.message()).context(path.parent_path().string()));
    auto address = socket_address(path);
    if (!address) return fail(std::move(address.error()));
    auto fd = stream_socket();
    if (!fd) return fail(std::move(fd.error()));
    auto bind_socket = [&] { return ::bind(*fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)); };
    if (bind_socket() != 0) {
        int err = errno;
        if (err != EADDRINUSE || live_server_at(*address)) {
            ::close(*fd);
            return fail(Error::from_errno(err).context(fmt::format("{}: the pipe is taken", path.string()),
                                                      ErrorKind::AlreadyExists));
        }
        ::unlink(path.c_str());
        if (bind_socket() != 0) {
            err = errno;
            ::close(*fd);
            return fail(Error::from_errno(err).context(path.string(), ErrorKind::AlreadyExists));
        }
    }
    struct stat info{};
    if (::chown(path.c_str(), system_uid(), client_group.value_or(static_cast<gid_t>(-1))) != 0 ||
        ::chmod(path.c_str(), 0660) != 0 ||
        ::lstat(path.c_str(), &info) != 0 || ::listen(*fd, 128) != 0) {
        int err = errno;
        ::close(*fd);
        ::unlink(path.c_str());
        return fail(Error::from_errno(err).context(path.string()));
    }
    return PipeServer(*fd, path, info.st_ino);
}

Result<PipeConnection> PipeServer::accept() const {
    for (;;) {
        int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return PipeConnection(fd);
        if (errno != EINTR && errno != ECONNABORTED) return fail(Error::from_errno(errno));
    }
}

Result<PipeConnection> connect_pipe(std::string_view pipe_name) {
    const auto path = pipe_socket_path(pipe_name);
    auto address = socket_address(path);
    if (!address) return fail(std::move(address.error()));
    auto fd = stream_socket();
    if (!fd) return fail(std::move(fd.error()));
    PipeConnection connection(*fd);
    if (int err = connect_to(*fd, *address); err != 0) {
        return fail(Error::from_errno(err).context(fmt::format("could not open {}", path.string()),
                                                  err == ENOENT || err == ECONNREFUSED ? ErrorKind::NotFound
                                                                                       : ErrorKind::Other));
    }
    ucred server{};
    socklen_t size = sizeof(server);
    if (::getsockopt(*fd, SOL_SOCKET, SO_PEERCRED, &server, &size) != 0) {
        return fail(Error::from_errno(errno).context("could not identify the pipe's server"));
    }
    if (server.uid != system_uid()) {
        return fail(fmt::format("{}: the pipe's server is not the system", path.string()),
                    ErrorKind::PermissionDenied);
    }
    return connection;
}

}  // namespace quillmarsh::platform
