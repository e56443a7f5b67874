#include "capture/start_capture.hpp"

#include <thread>

#include "capture/composite_capture.hpp"
#include "capture/picture_size_rules.hpp"
#include "capture/sign_in_capture.hpp"
#include "capture/synthetic_capture.hpp"
#include "capture/windows_capture.hpp"
#include "display/monitors.hpp"
#include "input/secure_desktop.hpp"
#include "quillmarsh/common/environment.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/platform/package_identity.hpp"

namespace quillmarsh::host::capture {

namespace displays = platform::displays;

namespace {

constexpr log::Target kLog{"quillmarsh_host::capture"};
constexpr log::Target kSecureLog{"quillmarsh_host::capture::windows_secure"};

// Tries the sign-in screen; a failure is only logged and the normal choice goes on.
std::unique_ptr<CaptureSource> try_sign_in_screen(const CaptureOptions& options, const CaptureMachine& machine) {
    const bool store = machine.packaged();
    const int attempts = store ? 1 : 5;
    std::optional<Error> last;
    for (int n = 1;; ++n) {
        auto started = machine.start_sign_in(options);
        if (started) return std::move(*started);
        if (n == attempts || !machine.is_secure_desktop()) {
            last = std::move(started.error());
            break;
        }
        log::debug(kSecureLog, "sign-in screen, attempt {}: {}", n, started.error());
        machine.sleep(std::chrono::milliseconds(400));
    }
    if (store) {
        log::info(kLog, "the computer is locked: Quillmarsh from the Microsoft Store cannot show the sign-in screen");
        log::debug(kLog, "sign-in screen: {}", *last);
    } else {
        log::warn(kLog, "sign-in screen stays black: {}", *last);
    }
    return nullptr;
}

Result<OneDisplayPlan> plan_one_display(const CaptureOptions& options) {
    std::optional<displays::MonitorHandle> monitor;
    auto ordered = display::list_monitors_ordered();
    if (ordered && options.display < ordered->size()) monitor = (*ordered)[options.display].handle;
    if (!monitor) monitor = displays::monitor_from_point(0, 0);
    if (!monitor) return fail(Error("the monitor was not found").context("no monitor to capture"));
    auto info = displays::get_monitor_info(*monitor);
    if (!info) return fail(Error("the monitor was not found").context("no monitor to capture"));
    auto mode = displays::current_display_mode(info->device_name);
    if (!mode) return fail(Error("the display mode cannot be read").context("monitor width"));
    OneDisplayPlan plan{.monitor = {info->monitor.left, info->monitor.top,
                                    info->monitor.left + static_cast<std::int32_t>(mode->width),
                                    info->monitor.top + static_cast<std::int32_t>(mode->height)},
                        .source = {mode->width, mode->height}};
    plan.picture = one_display_size(mode->width, mode->height, options.max_height);
    if (!options.gpu_pictures) plan.picture = cpu_picture_size(plan.picture);
    return plan;
}

}  // namespace

CaptureMachine default_capture_machine() {
    return {.is_secure_desktop = [] { return input::is_secure_desktop(); },
            .packaged = [] { return platform::has_package_identity(); },
            .sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
            .start_sign_in = [](const CaptureOptions& o) { return start_sign_in_capture(o); }};
}

Result<std::unique_ptr<CaptureSource>> start_capture(const CaptureOptions& options) {
    return start_capture(options, default_capture_machine());
}

Result<std::unique_ptr<CaptureSource>> start_capture(const CaptureOptions& options, const CaptureMachine& machine) {
    if (environment_flag("QUILLMARSH_SYNTHETIC")) {
        return start_synthetic_capture(options, environment_flag("QUILLMARSH_SYNTHETIC_NOISE"));
    }
    if (machine.is_secure_desktop()) {
        if (auto sign_in = try_sign_in_screen(options, machine)) return sign_in;
    }
    if (options.display == display::kAllDisplays && !options.virtual_display) return start_composite_capture(options);
    auto plan = plan_one_display(options);
    if (!plan) return fail(std::move(plan.error()));
    return start_windows_capture(options, *plan);
}

}  // namespace quillmarsh::host::capture
