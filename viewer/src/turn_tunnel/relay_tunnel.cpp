#include "turn_tunnel/relay_tunnel.hpp"

#include <fmt/format.h>

#include "quillmarsh/common/log.hpp"
#include "udp/session_sockets.hpp"

namespace quillmarsh::viewer::turn_tunnel {
namespace {
inline constexpr log::Target kLog{"quillmarsh_client::turn_tunnel"};
}  // namespace

Result<RelayTunnel> start_relay_tunnel(const RelayTarget& target, const boost::asio::any_io_executor& executor,
                                       TunnelServices services) {
    auto socket = TunnelSocket::bind_loopback(executor);
    if (!socket) return fail(std::move(socket.error()));
    auto local = (*socket)->local_address();
    if (!local) return fail(std::move(local.error()));
    SocketFilter filter = services.filter ? std::move(services.filter) : SocketFilter(udp::session_socket_filter);
    Resolver resolve = services.resolve ? std::move(services.resolve) : system_resolver();
    RelayTarget bare{.host = target.host, .port = target.port, .tls = target.tls};
    auto task = runtime::spawn(relay_socket_task(std::move(bare), std::move(*socket), std::move(filter), std::move(resolve)));
    return RelayTunnel(target, *local, std::move(task));
}

std::vector<RelayTunnel> start_relay_tunnels(std::span<const RelayTarget> targets, const boost::asio::any_io_executor& executor,
                                             TunnelServices services) {
    std::vector<RelayTunnel> tunnels;
    for (const auto& target : targets) {
        auto tunnel = start_relay_tunnel(target, executor, services);
        if (!tunnel) {
            log::warn(kLog, "relay over {} left out: {}", relay_label(target), tunnel.error());
            continue;
        }
        tunnels.push_back(std::move(*tunnel));
    }
    return tunnels;
}

std::string relay_local_url(const RelayTunnel& tunnel) { return fmt::format("turn:{}?transport=udp", tunnel.local); }

std::vector<std::pair<std::string, std::string>> relay_ice_urls(std::span<const RelayTunnel> tunnels) {
    std::vector<std::pair<std::string, std::string>> urls;
    for (const auto& tunnel : tunnels) urls.emplace_back(relay_local_url(tunnel), tunnel.target.tls ? "tls" : "tcp");
    return urls;
}

}  // namespace quillmarsh::viewer::turn_tunnel
