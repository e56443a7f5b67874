#pragma once

// The agent's port mapping: starts the supervisor for the device, reports its status and releases
// the router's mapping at shutdown.

#include <memory>
#include <mutex>

#include "port_mapping/supervisor.hpp"
#include "ports/port_mapping.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::host::port_mapping {

class RouterPortMapping final : public ports::PortMapping {
public:
    RouterPortMapping(PortMappingState* state, SupervisorServices services)
        : state_(state), services_(std::move(services)) {}

    void start(std::string_view device_id) override;
    ports::ReachabilityStatus reachability() const override { return state_->reachability(); }
    runtime::awaitable<void> release() override;

private:
    PortMappingState* state_;
    SupervisorServices services_;
    std::mutex slot_mutex_;
    runtime::JoinHandle<void> supervisor_;
};

// The process's own, with its settings from the environment: QUILLMARSH_PORT_MAPPING_GATEWAY
// ("address" or "address:port", else the route's next hop and 5351), QUILLMARSH_SSDP_TARGET
// ("address:port", else 239.255.255.250:1900), QUILLMARSH_PROBE_STUN_SERVERS (names separated by
// commas, else two public servers).
std::shared_ptr<ports::PortMapping> router_port_mapping();

}  // namespace quillmarsh::host::port_mapping
