#pragma once

// Whether UDP from an address the host never sent to reaches its port: a plain STUN Binding request
// and one that asks the server to answer from its other address (RFC 5780 CHANGE-REQUEST).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "port_mapping/port_mapping_state.hpp"
#include "port_mapping/probe_verdict.hpp"
#include "quillmarsh/rtc/stun/message.hpp"

namespace quillmarsh::host::port_mapping {

inline constexpr std::uint16_t kStunPort = 3478;

struct InboundProbeSettings {
    std::vector<std::string> server_names;  // tried in this order
    std::uint16_t server_port = kStunPort;
    std::uint16_t local_port = kInternalPort;
    // The IPv4 addresses of a name; a blocking job, abandoned after 2 s.
    std::function<std::vector<rtc::net::IpAddress>(const std::string& name)> lookup;
};

struct BindingProbe {
    rtc::stun::Bytes bytes;
    rtc::stun::TransactionId transaction_id;
};

// With `change`: CHANGE-REQUEST asking for another IP and port.
BindingProbe inbound_binding_probe(bool change);

// The IPv4 addresses of a name, through the system resolver.
std::vector<rtc::net::IpAddress> lookup_ipv4(const std::string& name);

// None when no server address is known, the port cannot be bound, a session wants the port, or
// the 2.5 s limit passes.
runtime::awaitable<std::optional<InboundProbeResult>> run_inbound_probe(PortMappingState* state,
                                                                        InboundProbeSettings settings,
                                                                        rtc::net::IpAddress local);

}  // namespace quillmarsh::host::port_mapping
