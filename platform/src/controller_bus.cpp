#include "quillmarsh/platform/controller_bus.hpp"

#include <atomic>
#include <cstdlib>

namespace quillmarsh::platform {
namespace {

// 0 follows the environment, 1 absent, 2 present.
std::atomic<int> g_installed{0};

}  // namespace

bool controller_bus_available() {
    const int installed = g_installed.load();
    if (installed != 0) return installed == 2;
    return std::getenv("QUILLMARSH_SIMULATED_CONTROLLER_BUS") != nullptr;
}

void set_simulated_controller_bus(bool present) { g_installed.store(present ? 2 : 1); }

}  // namespace quillmarsh::platform
