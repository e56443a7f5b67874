#pragma once

// Asking a PCP gateway to drop a mapping it made (lifetime 0, the same nonce).

#include "port_mapping/gateway_protocols.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::host::port_mapping {

// True when the gateway confirmed, whatever address its answer names.
runtime::awaitable<bool> delete_pcp_mapping(rtc::net::IpAddress gateway, std::uint16_t port, MappingNonce nonce,
                                            rtc::net::SocketAddress external, ExchangeParameters parameters);

}  // namespace quillmarsh::host::port_mapping
