#include "gamepad/bus_opener.hpp"

#include <fmt/format.h>

#include "quillmarsh/platform/package_identity.hpp"

namespace quillmarsh::host::gamepad {

std::expected<platform::ControllerBus, std::string> open_controller_bus() {
    auto bus = platform::ControllerBus::open();
    if (bus) return std::move(*bus);
    const std::string error = bus.error().text();
    if (platform::has_package_identity()) {
        return std::unexpected(fmt::format("Quillmarsh from the Microsoft Store has no controller support ({})", error));
    }
    return std::unexpected(fmt::format(
        "the ViGEmBus controller driver is not installed ({}); run the Quillmarsh installer with Controller support", error));
}

}  // namespace quillmarsh::host::gamepad
