#pragma once

// Our own SSDP search for the gateway's Internet gateway device. Only an answer that comes from the
// default gateway and whose LOCATION names the gateway is taken: any other device on the LAN could
// claim to be the router.

#include <optional>
#include <string>
#include <string_view>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/rtc/net/address.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::host::port_mapping {

inline constexpr std::string_view kIgdSearchTarget = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";

std::string build_ssdp_search(const rtc::net::SocketAddress& target);

// The LOCATION of an SSDP answer when it comes from `gateway` and names it as the URL's host.
std::optional<std::string> gateway_location(std::string_view answer, const rtc::net::SocketAddress& source,
                                            const rtc::net::IpAddress& gateway);

// Sends the search from `local`:0 to `target` and waits at most `limit` for the gateway's answer.
runtime::awaitable<Result<std::string>> search_gateway_location(rtc::net::IpAddress local, rtc::net::IpAddress gateway,
                                                                rtc::net::SocketAddress target, runtime::Duration limit);

}  // namespace quillmarsh::host::port_mapping
