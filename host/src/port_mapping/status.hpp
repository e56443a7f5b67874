#pragma once

// One supervisor cycle's findings turned into the published status and the reachability text.

#include <optional>
#include <span>
#include <string>
#include <variant>

#include "port_mapping/mapping_outcome.hpp"
#include "port_mapping/probe_verdict.hpp"
#include "ports/port_mapping.hpp"

namespace quillmarsh::host::port_mapping {

struct FindingTurnedOff {};
struct FindingNoForwarding {};
struct FindingRefused {
    std::string text;
    bool external_public = false;
};
struct FindingDoubleNat {
    rtc::net::IpAddress address;
};
struct FindingMapped {
    rtc::net::SocketAddress external;
    MappingMethod method;
};

using MappingFinding = std::variant<FindingTurnedOff, FindingNoForwarding, FindingRefused, FindingDoubleNat, FindingMapped>;

MappingFinding finding_of(const MappingOutcome& outcome);
std::optional<bool> double_nat_of(const MappingFinding& finding);

struct CycleFindings {
    MappingFinding finding;
    std::optional<rtc::net::SocketAddress> local;
    std::optional<InboundProbeResult> probe;
    bool ipv6 = false;
    std::uint64_t checked_at_ms = 0;
};

struct PublishedStatus {
    ports::ReachabilityStatus status;
    std::string text;
};

PublishedStatus build_status(const CycleFindings& findings);

// A global unicast IPv6 address (2000::/3) other than 6to4, documentation and Teredo ones.
bool has_global_ipv6(std::span<const rtc::net::IpAddress> addresses);

}  // namespace quillmarsh::host::port_mapping
