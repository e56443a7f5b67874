#pragma once

// The socket wrapper the viewer gives its peer connection (SettingEngine::socket_wrapper): every ICE
// socket gets large kernel buffers and, when bound to one IPv4 interface address, a sibling on
// 127.0.0.1 for the relay tunnels; each is registered for session_socket_filter.

#include "quillmarsh/rtc/net/udp_socket.hpp"
#include "udp/socket_options.hpp"

namespace quillmarsh::viewer::udp {

inline constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;
inline constexpr int kSendBufferBytes = 1024 * 1024;

class LargeBuffers {
public:
    explicit LargeBuffers(SocketOptions& options = system_socket_options()) : options_(&options) {}

    // `bind` binds the sibling, where the stack binds its own sockets.
    Result<std::shared_ptr<rtc::net::UdpSocket>> wrap(std::shared_ptr<rtc::net::UdpSocket> bound,
                                                      const rtc::net::BindUdp& bind) const;

    // For SettingEngine::socket_wrapper.
    rtc::net::SocketWrapper socket_wrapper() const;

private:
    SocketOptions* options_;
};

}  // namespace quillmarsh::viewer::udp
