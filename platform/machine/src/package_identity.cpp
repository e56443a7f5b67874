#include "quillmarsh/platform/package_identity.hpp"

#include <mutex>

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

}  // namespace

bool query_package_identity() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.simulated.value_or(false);
}

bool has_package_identity() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.kept) s.kept = s.simulated.value_or(false);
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
