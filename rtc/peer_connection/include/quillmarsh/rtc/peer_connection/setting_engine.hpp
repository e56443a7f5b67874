#pragma once

#include <functional>
#include <string>
#include <vector>

#include "quillmarsh/rtc/net/udp_socket.hpp"
#include "quillmarsh/rtc/peer_connection/types.hpp"

namespace quillmarsh::rtc::peer_connection {

enum class MdnsMode { Disabled, QueryOnly, QueryAndGather };

// Settings of the stack below the W3C surface.
struct SettingEngine {
    // Local UDP addresses to bind, "0.0.0.0:0", "[::]:0", "192.168.1.10:47821"; an empty entry
    // means any IPv4 address on a port the system picks. Empty list: "0.0.0.0:0" and "[::]:0".
    std::vector<std::string> bind_addresses;
    // Sees every UDP socket the peer connection binds, before any packet goes through it, and may
    // return its own in its place (the viewer keeps the set of its ICE sockets for its relay tunnels).
    net::SocketWrapper socket_wrapper;
    std::size_t srtp_replay_window = 64;  // packets; the viewer raises it to 4096
    MdnsMode mdns_mode = MdnsMode::QueryOnly;
    std::chrono::milliseconds mdns_query_timeout{10'000};
    std::chrono::milliseconds ice_disconnected_timeout{5'000};
    std::chrono::milliseconds ice_failed_timeout{25'000};
    std::chrono::milliseconds ice_keepalive_interval{2'000};
    std::uint32_t sctp_max_receive_buffer = 1024 * 1024;
};

}  // namespace quillmarsh::rtc::peer_connection
