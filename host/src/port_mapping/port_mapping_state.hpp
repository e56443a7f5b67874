#pragma once

// The process-wide state that sessions share with the port-mapping task: who may use the host's UDP
// port right now, how many sessions hold it, the router's current mapping and the latest finding.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "port_mapping/mapping_outcome.hpp"
#include "ports/port_mapping.hpp"
#include "quillmarsh/rtc/net/address.hpp"
#include "quillmarsh/runtime/mutex.hpp"
#include "quillmarsh/runtime/notify.hpp"

namespace quillmarsh::host::port_mapping {

// The router's mapping of the host's UDP port.
struct RouterMapping {
    rtc::net::SocketAddress internal;
    rtc::net::SocketAddress external;
};

// Values of the finding byte.
inline constexpr std::uint8_t kNoFinding = 0;
inline constexpr std::uint8_t kRouterBehindNat = 1;
inline constexpr std::uint8_t kRouterPublic = 2;

struct PortMappingState {
    // Held while anyone binds or uses port 47821 itself; a session that wants the port signals
    // `port_wanted` first, so that the inbound probe lets go of it.
    runtime::Mutex port_lock;
    runtime::Notify port_wanted;
    std::atomic<std::uint32_t> port_users{0};
    mutable std::mutex mapping_mutex;
    std::optional<RouterMapping> mapping;
    std::atomic<std::uint8_t> finding{kNoFinding};

    std::optional<RouterMapping> current_mapping() const {
        std::lock_guard lock(mapping_mutex);
        return mapping;
    }
    void set_mapping(std::optional<RouterMapping> next) {
        std::lock_guard lock(mapping_mutex);
        mapping = std::move(next);
    }

    // The whole held mapping, as the supervisor renews it and the release deletes it.
    std::optional<PortMapping> held_mapping() const {
        std::lock_guard lock(mapping_mutex);
        return held;
    }
    void set_held_mapping(std::optional<PortMapping> next) {
        std::lock_guard lock(mapping_mutex);
        mapping.reset();
        if (next) mapping = RouterMapping{next->internal, next->external};
        held = std::move(next);
    }
    std::optional<PortMapping> take_held_mapping() {
        std::lock_guard lock(mapping_mutex);
        mapping.reset();
        return std::exchange(held, std::nullopt);
    }
    ports::ReachabilityStatus reachability() const {
        std::lock_guard lock(mapping_mutex);
        return status;
    }
    void publish(ports::ReachabilityStatus next) {
        std::lock_guard lock(mapping_mutex);
        status = std::move(next);
    }

private:
    std::optional<PortMapping> held;
    ports::ReachabilityStatus status;
};

PortMappingState& port_mapping_state();

// One session's use of the host's UDP port; the count goes down again when it is dropped.
class PortUse {
public:
    explicit PortUse(PortMappingState& state) : state_(&state) { state_->port_users.fetch_add(1); }
    PortUse(PortUse&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
    PortUse& operator=(PortUse&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::exchange(other.state_, nullptr);
        }
        return *this;
    }
    ~PortUse() { release(); }

private:
    void release() {
        if (state_ != nullptr) state_->port_users.fetch_sub(1);
        state_ = nullptr;
    }
    PortMappingState* state_;
};

}  // namespace quillmarsh::host::port_mapping
