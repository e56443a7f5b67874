#include "quillmarsh/platform/package_identity.hpp"

#include <cstdlib>
#include <mutex>
#include <string_view>

namespace quillmarsh::platform {
namespace {

struct State {
    std::mutex mutex;
    std::optional<bool> simulated;
    std::optional<bool> kept;
};

State& state() {
    static State s;
    return s;
}

// The simulated machine runs the program packaged when QUILLMARSH_SIMULATED_PACKAGE_IDENTITY is "1".
bool machine_answer() {
    const char* packaged = std::getenv("QUILLMARSH_SIMULATED_PACKAGE_IDENTITY");
    return packaged != nullptr && std::string_view(packaged) == "1";
}

}  // namespace

bool query_package_identity() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.simulated ? *s.simulated : machine_answer();
}

bool has_package_identity() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.kept) s.kept = s.simulated ? *s.simulated : machine_answer();
    return *s.kept;
}

std::string_view distribution_channel() { return has_package_identity() ? "microsoft-store" : "direct"; }

void simulate_package_identity(std::optional<bool> packaged) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.simulated = packaged;
    s.kept.reset();
}

}  // namespace quillmarsh::platform
