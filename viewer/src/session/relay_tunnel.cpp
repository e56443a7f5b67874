#include "session/relay_tunnel.hpp"

#include <cerrno>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillmarsh::viewer::session {

Result<RelayTunnel> RelayTunnel::start(const RelayTarget& target) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(Error::from_errno(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(Error::from_errno(err));
    }
    return RelayTunnel(target, fd, "127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
}

RelayTunnel::RelayTunnel(RelayTarget target, int fd, std::string local)
    : target_(std::move(target)), fd_(fd), local_(std::move(local)) {}

RelayTunnel::RelayTunnel(RelayTunnel&& other) noexcept
    : target_(std::move(other.target_)), fd_(std::exchange(other.fd_, -1)), local_(std::move(other.local_)) {}

RelayTunnel& RelayTunnel::operator=(RelayTunnel&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        target_ = std::move(other.target_);
        fd_ = std::exchange(other.fd_, -1);
        local_ = std::move(other.local_);
    }
    return *this;
}

RelayTunnel::~RelayTunnel() {
    if (fd_ >= 0) ::close(fd_);
}

RelayTunnelUrls relay_tunnel_urls(const std::vector<RelayTunnel>& tunnels) {
    RelayTunnelUrls urls;
    for (const auto& tunnel : tunnels) {
        urls.emplace_back("turn:" + tunnel.local() + "?transport=udp", tunnel.target().tls ? "tls" : "tcp");
    }
    return urls;
}

}  // namespace quillmarsh::viewer::session
