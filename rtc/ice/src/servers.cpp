#include "quillmarsh/rtc/ice/servers.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::rtc::ice {
namespace {

inline constexpr log::Target kLog{"quillmarsh_rtc::ice"};

void add_server(ServerAddresses& out, const IceUrl& url, const net::IpAddress& ip, const std::string& text,
                const std::string& username, const std::string& credential) {
    net::SocketAddress address{ip, url.port};
    if (url.is_turn()) out.turn.push_back({address, username, credential, text});
    else out.stun.push_back(address);
}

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

Result<IceServerPlan> plan_ice_servers(const std::vector<IceServer>& servers) {
    IceServerPlan plan;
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
            if (auto ip = net::IpAddress::parse(url->host)) add_server(plan.known, *url, *ip, text, server.username, server.credential);
            else plan.names.push_back({text, *url, server.username, server.credential});
        }
    }
    return plan;
}

ServerAddresses resolve_server_name(const ServerName& name, const HostResolver& resolve) {
    ServerAddresses out;
    auto addresses = resolve(name.parsed.host);
    if (!addresses) {
        log::debug(kLog, "leaving out {}: {}", name.url, addresses.error());
        return out;
    }
    for (const auto& ip : *addresses) add_server(out, name.parsed, ip, name.url, name.username, name.credential);
    log::debug(kLog, "{} resolved to {} address{}", name.url, addresses->size(), addresses->size() == 1 ? "" : "es");
    return out;
}

}  // namespace quillmarsh::rtc::ice
