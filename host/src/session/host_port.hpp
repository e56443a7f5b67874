#pragma once

// Claiming the host's fixed UDP port for one session, under the port lock it shares with the
// port-mapping task.

#include <functional>
#include <optional>

#include "port_mapping/port_mapping_state.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/rtc/net/address.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "session/extra_candidates.hpp"

namespace quillmarsh::host::session {

inline constexpr auto kPortLockWait = std::chrono::milliseconds(2500);
inline constexpr int kBindAttempts = 20;
inline constexpr auto kBindRetryPause = std::chrono::milliseconds(10);

enum class BindOutcome { Bound, InUse, Failed };
struct BindAttempt {
    BindOutcome outcome = BindOutcome::Bound;
    std::string error;  // for Failed
};

// What the claim asks of the machine; tests put their own in.
struct HostPortProbes {
    std::function<std::optional<rtc::net::IpAddress>()> local_ipv4;
    // Binds a UDP socket to the address and closes it again at once.
    std::function<BindAttempt(const rtc::net::SocketAddress&)> try_bind;
    std::uint16_t port = 47821;

    static HostPortProbes system();
};

struct HostPortClaim {
    port_mapping::PortUse use;
    rtc::net::SocketAddress address;
};

// The claim, or none when there is no local IPv4 address, the lock stays taken or the port is busy.
runtime::awaitable<std::optional<HostPortClaim>> claim_host_port(port_mapping::PortMappingState& state,
                                                                 const HostPortProbes& probes);

// The extra-candidate record for a claimed port, from the router mapping and finding of the moment.
CandidateAnnouncement announcement_for(const port_mapping::PortMappingState& state, const rtc::net::SocketAddress& claimed);

}  // namespace quillmarsh::host::session
