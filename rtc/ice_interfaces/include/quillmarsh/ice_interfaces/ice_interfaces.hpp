#pragma once

// Which local addresses a peer connection listens on. Host and viewer apply the same rule: an
// interface on the same subnet as the routed one (a second card, a virtual switch) is left out.

#include <optional>
#include <string>
#include <vector>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/rtc/net/ice_interfaces.hpp"
#include "quillmarsh/rtc/net/interfaces.hpp"

namespace quillmarsh::ice_interfaces {

// The local IPv4 address of a UDP socket connected towards a public address; none on any failure.
std::optional<rtc::net::IpAddress> routed_ipv4_address();

// The bind addresses ("0.0.0.0:0", "[::]:0" by default) for these interfaces and routed address;
// `target` is the caller's log target.
std::vector<std::string> filter_ice_interfaces(const std::vector<rtc::net::InterfaceAddress>& interfaces,
                                               const std::optional<rtc::net::IpAddress>& routed,
                                               const log::Target& target);

// The same on this machine's interfaces.
std::vector<std::string> filter_ice_interfaces(const log::Target& target);

// The same on this machine's interfaces that ICE may use at all: named, neither loopback, unspecified
// nor link-local (the viewer's choice).
std::vector<std::string> filter_usable_ice_interfaces(const log::Target& target);

}  // namespace quillmarsh::ice_interfaces
