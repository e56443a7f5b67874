#pragma once

// The socket options the wrapper sets, behind a seam: the kernel caps buffer sizes without a word,
// so the tests stand in a refusing one.

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::viewer::udp {

class SocketOptions {
public:
    virtual ~SocketOptions() = default;
    virtual Result<void> set_receive_buffer(int fd, int bytes) = 0;
    virtual Result<void> set_send_buffer(int fd, int bytes) = 0;
    // What the kernel grants (Linux reports twice the size it was asked for).
    virtual Result<int> receive_buffer(int fd) = 0;
    virtual Result<bool> reuse_address(int fd) = 0;
};

// setsockopt and getsockopt.
SocketOptions& system_socket_options();

}  // namespace quillmarsh::viewer::udp
