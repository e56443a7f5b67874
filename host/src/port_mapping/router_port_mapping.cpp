#include "port_mapping/router_port_mapping.hpp"

#include <cstdlib>

#include "port_mapping/release.hpp"
#include "quillmarsh/common/log.hpp"

namespace quillmarsh::host::port_mapping {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::port_mapping"};

std::optional<std::string> setting(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

std::uint64_t unix_time_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

runtime::awaitable<std::optional<InboundProbeResult>> no_probe(rtc::net::IpAddress) { co_return std::nullopt; }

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
        .probe = no_probe,
        .local_addresses = gather_local_addresses,
        .wall_ms = unix_time_ms,
    };
    return std::make_shared<RouterPortMapping>(&port_mapping_state(), std::move(services));
}

}  // namespace quillmarsh::host::port_mapping
