#include "udp/socket_options.hpp"

#include <cerrno>

#include <sys/socket.h>

namespace quillmarsh::viewer::udp {
namespace {

Result<void> set_int(int fd, int name, int value) {
    if (::setsockopt(fd, SOL_SOCKET, name, &value, sizeof value) != 0) return fail(Error::from_errno(errno));
    return {};
}

Result<int> get_int(int fd, int name) {
    int value = 0;
    socklen_t size = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, name, &value, &size) != 0) return fail(Error::from_errno(errno));
    return value;
}

class SystemSocketOptions final : public SocketOptions {
public:
    Result<void> set_receive_buffer(int fd, int bytes) override { return set_int(fd, SO_RCVBUF, bytes); }
    Result<void> set_send_buffer(int fd, int bytes) override { return set_int(fd, SO_SNDBUF, bytes); }
    Result<int> receive_buffer(int fd) override { return get_int(fd, SO_RCVBUF); }
    Result<bool> reuse_address(int fd) override {
        auto value = get_int(fd, SO_REUSEADDR);
        if (!value) return fail(std::move(value.error()));
        return *value != 0;
    }
};

}  // namespace

SocketOptions& system_socket_options() {
    static SystemSocketOptions instance;
    return instance;
}

}  // namespace quillmarsh::viewer::udp
