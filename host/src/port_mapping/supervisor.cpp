#include "port_mapping/supervisor.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "port_mapping/status.hpp"
#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::host::port_mapping {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::port_mapping"};
// Never changes between versions: the router knows our mapping by the nonce.
inline constexpr std::string_view kNonceLabel = "quillmarsh port mapping nonce v1:";

struct ProbeCache {
    rtc::net::SocketAddress local;
    InboundProbeResult verdict;
};

struct SupervisorMemory {
    std::optional<ProbeCache> cache;
    std::optional<runtime::Instant> last_probe_start;
    std::string last_text;
};

bool probe_due(const SupervisorMemory& memory, const rtc::net::SocketAddress& local) {
    return !memory.cache || memory.cache->local != local || !memory.last_probe_start ||
           runtime::now() - *memory.last_probe_start >= kProbeRefresh;
}

std::vector<rtc::net::IpAddress> addresses_of(const std::vector<LocalAddress>& entries) {
    std::vector<rtc::net::IpAddress> out;
    for (const LocalAddress& entry : entries) out.push_back(entry.address);
    return out;
}

// One cycle; returns how long to sleep before the next.
runtime::awaitable<runtime::Duration> supervise_once(PortMappingState* state, const SupervisorServices& services,
                                                     MappingNonce nonce, bool enabled, SupervisorMemory& memory) {
    std::optional<PortMapping> previous = state->held_mapping();
    MappingFinding finding = FindingTurnedOff{};
    std::optional<PortMapping> current;
    if (enabled) {
        auto attempt = try_map_port(services.network, std::move(previous), nonce);
        MappingOutcome outcome = co_await std::move(attempt);
        finding = finding_of(outcome);
        if (auto* mapped = std::get_if<Mapped>(&outcome)) current = std::move(mapped->mapping);
    }
    const std::optional<bool> double_nat = double_nat_of(finding);
    const std::optional<runtime::Duration> renew =
        current ? std::optional(current->renew_interval) : std::optional<runtime::Duration>();
    state->set_held_mapping(std::move(current));
    state->finding = !double_nat ? kNoFinding : (*double_nat ? kRouterBehindNat : kRouterPublic);

    std::optional<rtc::net::SocketAddress> local;
    if (auto address = services.network.local_ipv4()) local = rtc::net::SocketAddress{*address, kInternalPort};
    if (!renew && local && probe_due(memory, *local)) {
        memory.last_probe_start = runtime::now();
        auto probing = services.probe(local->ip);
        std::optional<InboundProbeResult> verdict = co_await std::move(probing);
        if (verdict && !std::holds_alternative<ProbeNoAnswer>(*verdict)) memory.cache = ProbeCache{*local, *verdict};
    }
    CycleFindings findings{.finding = finding, .local = local};
    if (local && memory.cache && memory.cache->local == *local) findings.probe = memory.cache->verdict;
    const auto addresses = addresses_of(services.local_addresses());
    findings.ipv6 = has_global_ipv6(addresses);
    findings.checked_at_ms = services.wall_ms();
    PublishedStatus published = build_status(findings);
    if (published.text != memory.last_text) {
        log::info(kLog, "{}", published.text);
        memory.last_text = published.text;
    }
    state->publish(std::move(published.status));
    co_return renew.value_or(kRecheckPeriod);
}

}  // namespace

MappingNonce derive_mapping_nonce(std::string_view device_id) {
    std::string input(kNonceLabel);
    input.append(device_id);
    const auto digest = crypto::sha256(crypto::as_bytes(input));
    MappingNonce nonce{};
    std::copy_n(digest.begin(), nonce.size(), nonce.begin());
    return nonce;
}

bool port_mapping_enabled() { return std::getenv("QUILLMARSH_DISABLE_PORT_MAPPING") == nullptr; }

runtime::awaitable<void> port_mapping_supervisor(PortMappingState* state, SupervisorServices services,
                                                 MappingNonce nonce, bool enabled) {
    SupervisorMemory memory;
    for (;;) {
        const runtime::Duration pause = co_await supervise_once(state, services, nonce, enabled, memory);
        co_await runtime::sleep(pause);
    }
}

}  // namespace quillmarsh::host::port_mapping
