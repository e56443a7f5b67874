#pragma once

// The process-wide state that sessions share with the port-mapping task: who may use the host's UDP
// port right now, how many sessions hold it, the router's current mapping and the latest finding.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "quillmarsh/rtc/net/address.hpp"
#include "quillmarsh/runtime/mutex.hpp"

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
    // Held while anyone binds or uses port 47821 itself.
    runtime::Mutex port_lock;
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
