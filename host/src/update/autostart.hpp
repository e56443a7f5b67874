#pragma once

// The host's start at log-on: the Run value `Quillmarsh`, or the packaged app's start-up task.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::update {

inline constexpr std::string_view kRunValueName = "Quillmarsh";
inline constexpr std::string_view kPackagedApp = "Quillmarsh";

// What each operation asks of the system, every time it runs; tests give their own.
struct AutostartSystem {
    std::function<Result<std::filesystem::path>()> host_path;
    std::function<bool()> packaged;
};
const AutostartSystem& real_autostart_system();

Result<std::string> autostart_enable(const AutostartSystem& system = real_autostart_system());
Result<std::string> autostart_disable(const AutostartSystem& system = real_autostart_system());
bool autostart_status(const AutostartSystem& system = real_autostart_system());
Result<std::string> packaged_startup_task(std::string_view action, const AutostartSystem& system = real_autostart_system());

}  // namespace quillmarsh::host::update
