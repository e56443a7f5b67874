#include "input/secure_desktop.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include "quillmarsh/platform/input_desktop.hpp"
#include "quillmarsh/runtime/clock.hpp"

namespace quillmarsh::host::input {

namespace {

struct DesktopCheck {
    runtime::Instant at;
    bool secure;
};

bool is_default(const std::string& name) {
    constexpr std::string_view normal = "default";
    return name.size() == normal.size() && std::equal(name.begin(), name.end(), normal.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

bool ask_desktop() {
    const auto desktop = platform::query_input_desktop();
    if (!desktop.opened) return true;
    if (!desktop.name) return false;
    return !is_default(*desktop.name);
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
