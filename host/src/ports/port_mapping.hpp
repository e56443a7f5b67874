#pragma once

// What the agent and the status file use of the router port mapping.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quillmarsh/json/record.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::host::ports {

inline constexpr std::uint16_t kHostUdpPort = 47821;

// The host's reachability from other networks, as the port-mapping supervisor last found it.
struct ReachabilityStatus {
    std::string state = "unknown";             // "anywhere", "limited" or "unknown"
    std::optional<std::string> method;         // "pcp", "nat-pmp", "upnp", "open"
    std::optional<std::string> public_address; // "address:port"
    std::uint16_t port = kHostUdpPort;
    bool ipv6 = false;
    std::optional<bool> double_nat;
    std::uint64_t checked_at_ms = 0;

    bool operator==(const ReachabilityStatus&) const = default;
};

// Equal in every member but the time of the check.
inline bool same_reachability(ReachabilityStatus a, ReachabilityStatus b) {
    a.checked_at_ms = b.checked_at_ms = 0;
    return a == b;
}

class PortMapping {
public:
    virtual ~PortMapping() = default;
    // Starts the port-mapping task for the device (its id keys the PCP nonce).
    virtual void start(std::string_view device_id) = 0;
    // A copy of the current status, taken under its lock.
    virtual ReachabilityStatus reachability() const = 0;
    // Removes the router mapping, if any; reports no failure.
    virtual runtime::awaitable<void> release() = 0;
};

}  // namespace quillmarsh::host::ports

namespace quillmarsh::json {

template <>
struct Record<host::ports::ReachabilityStatus> {
    using R = host::ports::ReachabilityStatus;
    static constexpr std::string_view name = "ReachabilityStatus";
    static constexpr auto members = std::tuple{
        member("state", &R::state),
        member("method", &R::method),
        member("publicAddress", &R::public_address),
        member("port", &R::port),
        member("ipv6", &R::ipv6),
        member("doubleNat", &R::double_nat),
        member("checkedAtMs", &R::checked_at_ms),
    };
};

}  // namespace quillmarsh::json
