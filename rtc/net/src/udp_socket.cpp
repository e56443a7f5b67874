#include "quillmarsh/rtc/net/udp_socket.hpp"

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::rtc::net {
namespace {

inline constexpr log::Target kLog{"quillmarsh_rtc::net"};

}  // namespace

std::size_t UdpSocket::send_batch(std::span<const OutgoingDatagram> datagrams) {
    std::size_t sent = 0;
    for (const auto& d : datagrams) {
        auto result = send_to(d.bytes, d.to);
        if (result) ++sent;
        else log::trace(kLog, "{}", result.error());
    }
    return sent;
}

Result<std::vector<SocketAddress>> parse_bind_list(std::span<const std::string> texts) {
    std::vector<SocketAddress> result;
    for (const auto& text : texts) {
        auto address = SocketAddress::parse(text);
        if (!address) return fail(fmt::format("\"{}\" is not a socket address", text), ErrorKind::InvalidData);
        result.push_back(*address);
    }
    return result;
}

}  // namespace quillmarsh::rtc::net
