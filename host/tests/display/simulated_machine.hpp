#pragma once

// A simulated machine of monitors for one test.

#include <string>
#include <vector>

#include "quillmarsh/platform/displays.hpp"

namespace quillmarsh::host::display::testing {

namespace displays = platform::displays;

struct Monitor {
    std::string device;
    std::int32_t x, y;
    std::uint32_t width, height;
    bool primary = false;
    std::optional<std::string> name = std::nullopt;
};

inline displays::SimulatedMonitor simulated(const Monitor& m) {
    return {.device_name = m.device,
            .friendly_name = m.name,
            .current = {.width = m.width, .height = m.height, .x = m.x, .y = m.y},
            .primary = m.primary,
            .modes = {{.width = m.width, .height = m.height}}};
}

class ScopedMachine {
public:
    explicit ScopedMachine(displays::SimulatedDisplays machine) { displays::simulate_displays(std::move(machine)); }
    explicit ScopedMachine(const std::vector<Monitor>& monitors) {
        displays::SimulatedDisplays machine;
        for (const auto& m : monitors) machine.monitors.push_back(simulated(m));
        displays::simulate_displays(std::move(machine));
    }
    ~ScopedMachine() { displays::simulate_displays(std::nullopt); }
    ScopedMachine(const ScopedMachine&) = delete;
    ScopedMachine& operator=(const ScopedMachine&) = delete;
};

}  // namespace quillmarsh::host::display::testing
