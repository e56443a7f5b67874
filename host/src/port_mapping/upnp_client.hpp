#pragma once

// What the host asks of a UPnP Internet gateway device, through miniupnpc. Each call blocks (run
// it as a blocking job under a time limit); a failure comes with miniupnpc's text for it.

#include <cstdint>
#include <string>

#include "port_mapping/gateway_protocols.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/rtc/net/address.hpp"

namespace quillmarsh::host::port_mapping {

inline constexpr std::uint32_t kUpnpLeaseSeconds = 3600;
inline constexpr const char* kUpnpMappingDescription = "Quillmarsh remote desktop";

// The found device: its WAN connection service's control URL and type (the type names the SOAP
// actions, so a WANIPConnection:2 or WANPPPConnection:1 device gets its own).
struct UpnpDevice {
    std::string location;
    std::string control_url;
    std::string service_type;

    bool operator==(const UpnpDevice&) const = default;
};

// Fetches the description at `location` and picks its first WAN connection service.
Result<UpnpDevice> describe_upnp_gateway(const std::string& location);
// The external address as the device words it.
Result<std::string> upnp_external_address(const UpnpDevice& device);
Result<void> upnp_add_port_mapping(const UpnpDevice& device, std::uint16_t external_port,
                                   const rtc::net::IpAddress& internal_client);
Result<void> upnp_delete_port_mapping(const UpnpDevice& device, std::uint16_t external_port);

}  // namespace quillmarsh::host::port_mapping
