#pragma once

// A STUN server for tests: every binding request gets the sender's own address back, so a peer
// gathers server-reflexive candidates without reaching the machine's network. It serves on a thread
// of its own, so tests on any runtime (or none) can point their peers at it.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/rtc/net/address.hpp"

namespace quillmarsh::test_support {

class StunResponder {
public:
    static Result<std::unique_ptr<StunResponder>> start(std::string_view bind = "127.0.0.1:0");
    ~StunResponder();
    StunResponder(const StunResponder&) = delete;
    StunResponder& operator=(const StunResponder&) = delete;

    const rtc::net::SocketAddress& address() const { return address_; }
    // "stun:{address}", as peers and the host's settings name it.
    std::string url() const;
    int requests_answered() const { return answered_.load(); }

private:
    StunResponder(int socket, rtc::net::SocketAddress address);
    void serve();

    int socket_ = -1;
    rtc::net::SocketAddress address_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

}  // namespace quillmarsh::test_support
