#include "quillmarsh/test_support/stun_responder.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "quillmarsh/rtc/stun/message.hpp"

namespace quillmarsh::test_support {

namespace stun = rtc::stun;
using rtc::net::SocketAddress;

Result<std::unique_ptr<StunResponder>> StunResponder::start(std::string_view bind) {
    auto wanted = SocketAddress::parse(bind);
    if (!wanted) return fail(fmt::format("not a socket address: {}", bind));
    sockaddr_storage storage{};
    const socklen_t size = wanted->to_sockaddr(storage);
    const int fd = ::socket(storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(Error::from_errno(errno).context("could not open the STUN responder's socket"));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&storage), size) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(Error::from_errno(err).context(fmt::format("could not bind the STUN responder to {}", bind)));
    }
    socklen_t bound_size = sizeof storage;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &bound_size);
    auto bound = SocketAddress::from_sockaddr(reinterpret_cast<const sockaddr*>(&storage));
    return std::unique_ptr<StunResponder>(new StunResponder(fd, *bound));
}

StunResponder::StunResponder(int socket, SocketAddress address) : socket_(socket), address_(address) {
    thread_ = std::thread([this] { serve(); });
}

StunResponder::~StunResponder() {
    stopping_ = true;
    thread_.join();
    ::close(socket_);
}

std::string StunResponder::url() const { return fmt::format("stun:{}", address_); }

void StunResponder::serve() {
    std::uint8_t buffer[2048];
    while (!stopping_) {
        pollfd readable{.fd = socket_, .events = POLLIN, .revents = 0};
        if (::poll(&readable, 1, 20) <= 0) continue;
        sockaddr_storage from{};
        socklen_t from_size = sizeof from;
        const ssize_t n = ::recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_size);
        if (n <= 0) continue;
        auto sender = SocketAddress::from_sockaddr(reinterpret_cast<const sockaddr*>(&from));
        auto request = stun::Message::parse(stun::ByteView(buffer, static_cast<std::size_t>(n)));
        if (!sender || !request || request->cls() != stun::Class::Request) continue;
        auto response = stun::Message::response_to(*request, stun::Class::Success);
        response.add_xor_address(stun::attr::kXorMappedAddress, *sender);
        const stun::Bytes bytes = response.encode(std::nullopt, true);
        if (::sendto(socket_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&from), from_size) > 0) {
            ++answered_;
        }
    }
}

}  // namespace quillmarsh::test_support
