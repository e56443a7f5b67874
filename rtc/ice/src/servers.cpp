#include "quillmarsh/rtc/ice/servers.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::rtc::ice {
namespace {

inline constexpr log::Target kLog{"quillmarsh_rtc::ice"};

}  // namespace

Result<std::vector<net::IpAddress>> resolve_with_system(const std::string& host) {
    if (auto ip = net::IpAddress::parse(host)) return std::vector{*ip};
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    if (int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list); rc != 0)
        return fail(fmt::format("could not resolve {}: {}", host, gai_strerror(rc)));
    std::vector<net::IpAddress> out;
    for (auto* entry = list; entry != nullptr; entry = entry->ai_next)
        if (auto a = net::SocketAddress::from_sockaddr(entry->ai_addr);
            a && std::find(out.begin(), out.end(), a->ip) == out.end())
            out.push_back(a->ip);
    freeaddrinfo(list);
    return out;
}

Result<ServerAddresses> resolve_ice_servers(const std::vector<IceServer>& servers, const HostResolver& resolve) {
    ServerAddresses out;
    for (const auto& server : servers) {
        for (const auto& text : server.urls) {
            auto url = IceUrl::parse(text);
            if (!url) return fail(std::move(url.error()));
            if (url->is_turn() && (server.username.empty() || server.credential.empty()))
                return fail(fmt::format("TURN server {} needs a username and a credential", text), ErrorKind::InvalidData);
            if (url->is_secure() || url->transport != UrlTransport::Udp) {
                log::debug(kLog, "leaving out {}: only UDP servers are used", text);
                continue;
            }
            auto addresses = resolve(url->host);
            if (!addresses) {
                log::debug(kLog, "leaving out {}: {}", text, addresses.error());
                continue;
            }
            for (const auto& ip : *addresses) {
                net::SocketAddress address{ip, url->port};
                if (url->is_turn()) out.turn.push_back({address, server.username, server.credential, text});
                else out.stun.push_back(address);
            }
        }
    }
    return out;
}

}  // namespace quillmarsh::rtc::ice
