#pragma once

// What one mapping attempt leaves behind: the mapping with how to renew and remove it, or why
// there is none.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "port_mapping/gateway_protocols.hpp"
#include "port_mapping/upnp_client.hpp"
#include "quillmarsh/runtime/clock.hpp"

namespace quillmarsh::host::port_mapping {

enum class MappingMethod { Pcp, NatPmp, Upnp };

// The names of the reachability status.
std::string_view method_name(MappingMethod method);

struct PcpGateway {
    rtc::net::SocketAddress address;
    MappingNonce nonce;
};
struct NatPmpGateway {
    rtc::net::SocketAddress address;
};

struct PortMapping {
    std::variant<PcpGateway, NatPmpGateway, UpnpDevice> gateway;
    runtime::Duration renew_interval{};
    rtc::net::SocketAddress internal;
    rtc::net::SocketAddress external;
    MappingMethod method = MappingMethod::Pcp;
};

struct Mapped {
    PortMapping mapping;
};
struct DoubleNat {
    rtc::net::IpAddress address;
};
struct Refused {
    std::string text;
    std::optional<rtc::net::IpAddress> external;  // only when a public external address was learned first
};
struct Unavailable {};

using MappingOutcome = std::variant<Mapped, DoubleNat, Refused, Unavailable>;

inline constexpr runtime::Duration kUpnpRenewInterval = std::chrono::seconds(1200);

// lifetime × (0.5 + 0.125 × r), r in [0, 1), kept within 30 s to 1200 s.
runtime::Duration pcp_renew_interval(std::uint32_t lifetime, double r);
// Half the lifetime, kept within 30 s to 1200 s.
runtime::Duration nat_pmp_renew_interval(std::uint32_t lifetime);

}  // namespace quillmarsh::host::port_mapping
