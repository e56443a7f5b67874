#include "capture/power_windows.hpp"

#include <gtest/gtest.h>

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::host::capture {
namespace {

namespace power = platform::power;

TEST(KeepAwake, RequestsAndTheirRelease) {
    const struct {
        const char* name;
        power::SimulatedPower machine;
        const char* line;
        int displays, system;
    } cases[] = {
        {"both granted", {}, "activated display for remote session", 1, 1},
        {"display refused", {.display_refused = true}, "could not fully keep the displays awake displays=0 computer=1", 0, 1},
        {"no request", {.create_fails = true}, "could not keep the displays awake for the remote session", 0, 0},
    };
    for (const auto& c : cases) {
        power::simulate_power(c.machine);
        log::Capture logs;
        {
            auto awake = keep_displays_awake();
            const auto now = power::simulated_power();
            EXPECT_EQ(now.displays_required, c.displays) << c.name;
            EXPECT_EQ(now.system_required, c.system) << c.name;
            EXPECT_TRUE(logs.contains(c.line)) << c.name;
            if (!c.machine.create_fails) EXPECT_EQ(now.last_reason, "Quillmarsh remote session");
        }
        const auto after = power::simulated_power();
        EXPECT_EQ(after.displays_required + after.system_required + after.open_requests, 0) << c.name;
    }
    power::simulate_power({});
}

}  // namespace
}  // namespace quillmarsh::host::capture
