#pragma once

// The per-user Run values (HKCU\Software\Microsoft\Windows\CurrentVersion\Run), REG_SZ only.
// On this machine: one XDG autostart entry per value, $XDG_CONFIG_HOME/autostart/{name}.desktop,
// started by the desktop at log-on, the exact data kept in X-Quillmarsh-Data.

#include <optional>
#include <string>
#include <string_view>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::platform {

inline constexpr std::string_view kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

struct RunValue {
    std::string type;  // "REG_SZ"
    std::string data;
};

// Creates or overwrites the value, whatever its data was.
Result<void> set_run_value(std::string_view name, std::string_view data);
// An absent value is an error (NotFound), as the registry reports it.
Result<void> delete_run_value(std::string_view name);
// None when there is no such value or it cannot be read.
std::optional<RunValue> query_run_value(std::string_view name);

}  // namespace quillmarsh::platform
