#include "port_mapping/reachability_rules.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

namespace quillmarsh::host::port_mapping {
namespace {

std::uint32_t host_order(const rtc::net::IpAddress& address) {
    const std::uint8_t* b = address.data();
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

bool in_block(std::uint32_t address, std::uint32_t block, unsigned bits) {
    const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    return (address & mask) == (block & mask);
}

constexpr std::uint32_t v4(unsigned a, unsigned b, unsigned c, unsigned d) { return (a << 24) | (b << 16) | (c << 8) | d; }

}  // namespace

std::optional<rtc::net::IpAddress> local_ipv4_probe() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(9);
    target.sin_addr.s_addr = htonl(v4(192, 0, 2, 1));
    std::optional<rtc::net::IpAddress> found;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin_family == AF_INET) {
        auto address = rtc::net::SocketAddress::from_sockaddr(reinterpret_cast<const sockaddr*>(&local));
        if (address && address->ip.is_v4() && !address->ip.is_unspecified() && !address->ip.is_loopback()) {
            found = address->ip;
        }
    }
    ::close(fd);
    return found;
}

std::string candidate_line_for_mapping(std::string_view tag, const rtc::net::SocketAddress& public_address,
                                       const rtc::net::SocketAddress& local) {
    return fmt::format("candidate:{} 1 udp {} {} {} typ srflx raddr {} rport {}", tag, kMappedCandidatePriority,
                       public_address.ip.to_string(), public_address.port, local.ip.to_string(), local.port);
}

bool classify_ipv4(const rtc::net::IpAddress& address) {
    if (!address.is_v4()) return false;
    const std::uint32_t a = host_order(address);
    struct Block {
        std::uint32_t base;
        unsigned bits;
    };
    static constexpr Block kNotGlobal[] = {
        {v4(0, 0, 0, 0), 8},       {v4(10, 0, 0, 0), 8},       {v4(127, 0, 0, 0), 8},
        {v4(100, 64, 0, 0), 10},   {v4(169, 254, 0, 0), 16},   {v4(172, 16, 0, 0), 12},
        {v4(192, 168, 0, 0), 16},  {v4(192, 0, 2, 0), 24},     {v4(198, 51, 100, 0), 24},
        {v4(203, 0, 113, 0), 24},  {v4(224, 0, 0, 0), 4},
    };
    for (const Block& block : kNotGlobal) {
        if (in_block(a, block.base, block.bits)) return false;
    }
    return a < v4(240, 0, 0, 0);
}

}  // namespace quillmarsh::host::port_mapping
