#include "quillmarsh/platform/input_desktop.hpp"

#include <mutex>

namespace quillmarsh::platform {

namespace {
std::mutex& desktop_mutex() {
    static std::mutex mutex;
    return mutex;
}
InputDesktop& desktop_state() {
    static InputDesktop desktop;
    return desktop;
}
}  // namespace

InputDesktop query_input_desktop() {
    std::lock_guard lock(desktop_mutex());
    return desktop_state();
}

void simulate_input_desktop(InputDesktop desktop) {
    std::lock_guard lock(desktop_mutex());
    desktop_state() = std::move(desktop);
}

}  // namespace quillmarsh::platform
