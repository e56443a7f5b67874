#include "port_mapping/upnp_client.hpp"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

#include <fmt/format.h>

namespace quillmarsh::host::port_mapping {
namespace {

Error upnp_error(int code) {
    const char* text = strupnperror(code);
    return Error(text != nullptr ? std::string(text) : fmt::format("UPnP error {}", code));
}

}  // namespace

Result<UpnpDevice> describe_upnp_gateway(const std::string& location) {
    UPNPUrls urls{};
    IGDdatas data{};
    char lan_address[64] = {};
    const int found = UPNP_GetIGDFromUrl(location.c_str(), &urls, &data, lan_address, sizeof lan_address);
    UpnpDevice device{.location = location};
    if (found == 1 && urls.controlURL != nullptr) {
        device.control_url = urls.controlURL;
        device.service_type = data.first.servicetype;
    }
    if (found == 1) FreeUPNPUrls(&urls);
    if (device.control_url.empty() || device.service_type.empty()) {
        return std::unexpected(Error(fmt::format("no WAN connection service in the description at {}", location)));
    }
    return device;
}

Result<std::string> upnp_external_address(const UpnpDevice& device) {
    char address[64] = {};
    const int code = UPNP_GetExternalIPAddress(device.control_url.c_str(), device.service_type.c_str(), address);
    if (code != UPNPCOMMAND_SUCCESS) return std::unexpected(upnp_error(code));
    return std::string(address);
}

Result<void> upnp_add_port_mapping(const UpnpDevice& device, std::uint16_t external_port,
                                   const rtc::net::IpAddress& internal_client) {
    const std::string external = std::to_string(external_port);
    const std::string internal = std::to_string(kInternalPort);
    const std::string client = internal_client.to_string();
    const std::string lease = std::to_string(kUpnpLeaseSeconds);
    const int code = UPNP_AddPortMapping(device.control_url.c_str(), device.service_type.c_str(), external.c_str(),
                                         internal.c_str(), client.c_str(), kUpnpMappingDescription, "UDP", nullptr,
                                         lease.c_str());
    if (code != UPNPCOMMAND_SUCCESS) return std::unexpected(upnp_error(code));
    return {};
}

Result<void> upnp_delete_port_mapping(const UpnpDevice& device, std::uint16_t external_port) {
    const std::string external = std::to_string(external_port);
    const int code =
        UPNP_DeletePortMapping(device.control_url.c_str(), device.service_type.c_str(), external.c_str(), "UDP", nullptr);
    if (code != UPNPCOMMAND_SUCCESS) return std::unexpected(upnp_error(code));
    return {};
}

}  // namespace quillmarsh::host::port_mapping
