#pragma once

// Small rules about addresses that the port-mapping code and the session's extra candidates share.

#include <optional>
#include <string>
#include <string_view>

#include "quillmarsh/rtc/net/address.hpp"

namespace quillmarsh::host::port_mapping {

inline constexpr std::uint32_t kMappedCandidatePriority = 1694498815;

// The address a UDP socket connected to 192.0.2.1:9 gets; none unless a usable IPv4 address.
std::optional<rtc::net::IpAddress> local_ipv4_probe();

// A server-reflexive candidate line for a public address that leads to `local`.
std::string candidate_line_for_mapping(std::string_view tag, const rtc::net::SocketAddress& public_address,
                                       const rtc::net::SocketAddress& local);

// True when an IPv4 address is globally reachable.
bool classify_ipv4(const rtc::net::IpAddress& address);

}  // namespace quillmarsh::host::port_mapping
