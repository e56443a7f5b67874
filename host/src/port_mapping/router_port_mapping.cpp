#include "port_mapping/router_port_mapping.hpp"

#include <cstdlib>

#include "port_mapping/inbound_probe.hpp"
#include "port_mapping/release.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/common/unix_time.hpp"

namespace quillmarsh::host::port_mapping {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::port_mapping"};

std::optional<std::string> setting(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// Public STUN servers that answer CHANGE-REQUEST and name their OTHER-ADDRESS.
constexpr const char* kProbeServers[] = {"stun.stunprotocol.org", "stun.sipgate.net"};

// A list of names split at commas; empty when the setting is empty.
std::vector<std::string> probe_server_names() {
    const char* value = std::getenv("QUILLMARSH_PROBE_STUN_SERVERS");
    if (value == nullptr) return {std::begin(kProbeServers), std::end(kProbeServers)};
    std::vector<std::string> names;
    std::string_view rest(value);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view name = rest.substr(0, comma);
        if (!name.empty()) names.emplace_back(name);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return names;
}

runtime::awaitable<std::optional<InboundProbeResult>> probe_from(InboundProbeSettings settings, rtc::net::IpAddress local) {
    co_return co_await run_inbound_probe(&port_mapping_state(), std::move(settings), local);
}

}  // namespace

void RouterPortMapping::start(std::string_view device_id) {
    const MappingNonce nonce = derive_mapping_nonce(device_id);
    auto task = port_mapping_supervisor(state_, services_, nonce, port_mapping_enabled());
    runtime::JoinHandle<void> next = runtime::spawn(std::move(task));
    std::lock_guard lock(slot_mutex_);
    supervisor_ = std::move(next);  // aborts the one before
}

runtime::awaitable<void> RouterPortMapping::release() {
    {
        std::lock_guard lock(slot_mutex_);
        supervisor_.abort();
        supervisor_.detach();
    }
    co_await release_held_mapping(state_);
}

std::shared_ptr<ports::PortMapping> router_port_mapping() {
    std::optional<rtc::net::IpAddress> gateway;
    std::uint16_t gateway_port = kGatewayPort;
    if (auto text = setting("QUILLMARSH_PORT_MAPPING_GATEWAY")) {
        if (auto with_port = rtc::net::SocketAddress::parse(*text)) {
            gateway = with_port->ip;
            gateway_port = with_port->port;
        } else if (auto address = rtc::net::IpAddress::parse(*text)) {
            gateway = *address;
        } else {
            log::warn(kLog, "QUILLMARSH_PORT_MAPPING_GATEWAY is not an address: {}", *text);
        }
    }
    rtc::net::SocketAddress search_target = UpnpOptions{}.search_target;
    if (auto text = setting("QUILLMARSH_SSDP_TARGET")) {
        if (auto target = rtc::net::SocketAddress::parse(*text)) {
            search_target = *target;
        } else {
            log::warn(kLog, "QUILLMARSH_SSDP_TARGET is not an address and port: {}", *text);
        }
    }
    SupervisorServices services{
        .network = system_attempt_network(gateway, gateway_port, search_target),
        .probe =
            [settings = InboundProbeSettings{.server_names = probe_server_names(), .lookup = lookup_ipv4}](
                rtc::net::IpAddress local) { return probe_from(settings, local); },
        .local_addresses = gather_local_addresses,
        .wall_ms = unix_time_ms,
    };
    return std::make_shared<RouterPortMapping>(&port_mapping_state(), std::move(services));
}

}  // namespace quillmarsh::host::port_mapping
