#include "capture/power_windows.hpp"

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::host::capture {

namespace power = platform::power;

namespace {
constexpr log::Target kLog{"quillmarsh_host::capture::power_windows"};
}

DisplayKeepAwake::~DisplayKeepAwake() {
    if (!request_) return;
    (void)power::power_clear_request(*request_, power::RequestType::DisplayRequired);
    (void)power::power_clear_request(*request_, power::RequestType::SystemRequired);
    power::close_request(*request_);
}

DisplayKeepAwake keep_displays_awake() {
    auto request = power::power_create_request("Quillmarsh remote session");
    if (!request) {
        log::warn(kLog, "could not keep the displays awake for the remote session");
        return DisplayKeepAwake(std::nullopt);
    }
    const bool displays = power::power_set_request(*request, power::RequestType::DisplayRequired);
    const bool computer = power::power_set_request(*request, power::RequestType::SystemRequired);
    if (!displays || !computer) {
        log::warn(kLog, "could not fully keep the displays awake").field("displays", displays ? 1 : 0).field("computer", computer ? 1 : 0);
    } else {
        log::info(kLog, "activated display for remote session");
    }
    return DisplayKeepAwake(request);
}

}  // namespace quillmarsh::host::capture
