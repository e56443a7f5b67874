#pragma once

// A TCP relay on loopback to one target, on a thread of its own, that the test can make drop every
// connection with a reset, as a proxy, a NAT that timed out or a server that died with unread data does.

#include <cstdint>
#include <memory>
#include <string>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::test_support {

class TcpRelay {
public:
    // Listens on 127.0.0.1 at a free port and relays each connection to `target_address`:`target_port`.
    static Result<std::unique_ptr<TcpRelay>> start(const std::string& target_address, std::uint16_t target_port);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    std::uint16_t port() const;
    // How many connections it has accepted so far.
    std::size_t connections() const;
    // Ends every relayed connection at once with a reset (SO_LINGER 0) towards both of its ends;
    // returns once they are closed.
    void reset_connections();

private:
    struct Impl;
    explicit TcpRelay(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillmarsh::test_support
