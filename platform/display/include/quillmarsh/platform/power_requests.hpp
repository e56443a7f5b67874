#pragma once

// Power requests (PowerCreateRequest, PowerSetRequest, PowerClearRequest). The simulated machine
// counts them, which tests inspect and can make refuse; on an X display a display-required request
// also holds off the screen saver and DPMS, unless a test installed the simulated machine.

#include <cstdint>
#include <optional>
#include <string>

namespace quillmarsh::platform::power {

enum class RequestType { DisplayRequired = 0, SystemRequired = 1 };
using RequestHandle = std::uint64_t;

// None when the request cannot be created.
std::optional<RequestHandle> power_create_request(const std::string& reason);
bool power_set_request(RequestHandle request, RequestType type);
bool power_clear_request(RequestHandle request, RequestType type);
void close_request(RequestHandle request);

struct SimulatedPower {
    bool create_fails = false;
    bool display_refused = false;
    bool system_refused = false;
    // What is in force now.
    int displays_required = 0;
    int system_required = 0;
    int open_requests = 0;
    std::string last_reason;
};
SimulatedPower simulated_power();
void simulate_power(SimulatedPower power);

}  // namespace quillmarsh::platform::power
