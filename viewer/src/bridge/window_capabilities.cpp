#include "bridge/window_capabilities.hpp"

#include "quillmarsh/platform/package_identity.hpp"
#include "quillmarsh/platform/touch_points.hpp"

namespace quillmarsh::viewer::bridge {

UiCapabilities window_capabilities(bool packaged, std::uint32_t touch_points) {
    UiCapabilities capabilities;
    capabilities.app_update = !packaged;
    capabilities.is_touch = touch_points >= 1;
    return capabilities;
}

UiCapabilities system_window_capabilities() {
    return window_capabilities(platform::has_package_identity(), platform::maximum_touches());
}

}  // namespace quillmarsh::viewer::bridge
