#pragma once

// What the inbound STUN probe concluded.

#include <variant>

#include "quillmarsh/rtc/net/address.hpp"

namespace quillmarsh::host::port_mapping {

// The changed answer came from another address: inbound UDP reaches the host without a mapping.
struct ProbeOpen {
    rtc::net::SocketAddress mapped;
};
// The server offered an alternate address, but its changed answer did not get through.
struct ProbeFiltered {
    rtc::net::SocketAddress mapped;
};
struct ProbeNoAnswer {};

using InboundProbeResult = std::variant<ProbeOpen, ProbeFiltered, ProbeNoAnswer>;

}  // namespace quillmarsh::host::port_mapping
