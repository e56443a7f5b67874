#include "session/host_port.hpp"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "port_mapping/reachability_rules.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::host::session {
namespace {

inline constexpr log::Target kPortLog{"quillmarsh_host::port_mapping"};

BindAttempt bind_once(const rtc::net::SocketAddress& address) {
    sockaddr_storage storage{};
    const unsigned length = address.to_sockaddr(storage);
    const int fd = ::socket(storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {BindOutcome::Failed, std::strerror(errno)};
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&storage), length);
    const int error = errno;
    ::close(fd);
    if (bound == 0) return {BindOutcome::Bound, {}};
    if (error == EADDRINUSE) return {BindOutcome::InUse, {}};
    return {BindOutcome::Failed, std::strerror(error)};
}

}  // namespace

HostPortProbes HostPortProbes::system() {
    return HostPortProbes{.local_ipv4 = port_mapping::local_ipv4_probe, .try_bind = bind_once};
}

runtime::awaitable<std::optional<HostPortClaim>> claim_host_port(port_mapping::PortMappingState& state,
                                                                 const HostPortProbes& probes) {
    auto local = probes.local_ipv4();
    if (!local) co_return std::nullopt;
    state.port_wanted.notify_waiters();  // a running reachability probe lets go of the port
    auto guard = co_await state.port_lock.lock_for(kPortLockWait);
    if (!guard) co_return std::nullopt;
    const rtc::net::SocketAddress address{*local, probes.port};
    for (int attempt = 1; attempt <= kBindAttempts; ++attempt) {
        BindAttempt bound = probes.try_bind(address);
        if (bound.outcome == BindOutcome::Bound) co_return HostPortClaim{port_mapping::PortUse(state), address};
        if (bound.outcome == BindOutcome::Failed) {
            log::debug(kPortLog, "cannot bind UDP {}: {}", address, bound.error);
            co_return std::nullopt;
        }
        co_await runtime::sleep(kBindRetryPause);
    }
    log::debug(kPortLog, "UDP {} is in use by another program", address);
    co_return std::nullopt;
}

CandidateAnnouncement announcement_for(const port_mapping::PortMappingState& state, const rtc::net::SocketAddress& claimed) {
    CandidateAnnouncement announcement{.local_address = claimed};
    auto mapping = state.current_mapping();
    if (mapping && mapping->internal == claimed) {
        announcement.mapped_address = mapping->external;
        announcement.forwarded_by_hand = false;
    } else {
        announcement.forwarded_by_hand = state.finding.load() != port_mapping::kRouterBehindNat;
    }
    return announcement;
}

}  // namespace quillmarsh::host::session
