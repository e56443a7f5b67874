#include "quillmarsh/platform/power_requests.hpp"

#include <map>
#include <mutex>

#include "x11_keep_awake.hpp"

namespace quillmarsh::platform::power {

namespace {

struct Request {
    bool display = false;
    bool system = false;
};

struct State {
    std::mutex mutex;
    SimulatedPower power;
    bool simulated = false;  // a test installed the machine: the X display is left alone
    std::map<RequestHandle, Request> requests;
    RequestHandle next = 1;
};

State& state() {
    static State s;
    return s;
}

}  // namespace

std::optional<RequestHandle> power_create_request(const std::string& reason) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.power.create_fails) return std::nullopt;
    s.power.last_reason = reason;
    ++s.power.open_requests;
    const RequestHandle handle = s.next++;
    s.requests[handle] = {};
    return handle;
}

bool power_set_request(RequestHandle handle, RequestType type) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.requests.find(handle);
    if (it == s.requests.end()) return false;
    const bool display = type == RequestType::DisplayRequired;
    if (display ? s.power.display_refused : s.power.system_refused) return false;
    bool& set = display ? it->second.display : it->second.system;
    if (!set) ++(display ? s.power.displays_required : s.power.system_required);
    set = true;
    if (display && s.power.displays_required == 1 && !s.simulated) x11::hold_screen_awake();
    return true;
}

bool power_clear_request(RequestHandle handle, RequestType type) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.requests.find(handle);
    if (it == s.requests.end()) return false;
    const bool display = type == RequestType::DisplayRequired;
    bool& set = display ? it->second.display : it->second.system;
    if (set) --(display ? s.power.displays_required : s.power.system_required);
    if (set && display && s.power.displays_required == 0) x11::release_screen_awake();
    set = false;
    return true;
}

void close_request(RequestHandle handle) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.requests.find(handle);
    if (it == s.requests.end()) return;
    // Closing a request ends what it still holds.
    if (it->second.display && --s.power.displays_required == 0) x11::release_screen_awake();
    if (it->second.system) --s.power.system_required;
    s.requests.erase(it);
    --s.power.open_requests;
}

SimulatedPower simulated_power() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.power;
}

void simulate_power(SimulatedPower power) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.power = std::move(power);
    s.simulated = true;
}

}  // namespace quillmarsh::platform::power
