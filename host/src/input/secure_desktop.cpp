#include "input/secure_desktop.hpp"

#include <optional>

#include "quillmarsh/common/ascii.hpp"
#include "quillmarsh/platform/input_desktop.hpp"
#include "quillmarsh/runtime/clock.hpp"

namespace quillmarsh::host::input {

namespace {

struct DesktopCheck {
    runtime::Instant at;
    bool secure;
};

bool ask_desktop() {
    const auto desktop = platform::query_input_desktop();
    if (!desktop.opened) return true;
    if (!desktop.name) return false;
    return !ascii::equals_ignoring_case(*desktop.name, "default");
}

}  // namespace

bool is_secure_desktop() {
    thread_local std::optional<DesktopCheck> last;
    const auto now = runtime::now();
    if (last && now - last->at < std::chrono::milliseconds(100)) return last->secure;
    last = DesktopCheck{now, ask_desktop()};
    return last->secure;
}

}  // namespace quillmarsh::host::input
