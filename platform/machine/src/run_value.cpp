#include "quillmarsh/platform/run_value.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/platform/known_folders.hpp"

namespace quillmarsh::platform {
namespace {

constexpr std::string_view kDataKey = "X-Quillmarsh-Data=";

Result<std::filesystem::path> entry_path(std::string_view name) {
    if (name.empty() || name.find_first_of("/\\") != std::string_view::npos || name == "." || name == "..") {
        return fail(fmt::format("{} is not a value name", name));
    }
    auto config = known_folder_path(KnownFolder::RoamingAppData);
    if (!config) return fail(std::move(config.error()));
    return *config / "autostart" / fmt::format("{}.desktop", name);
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

Result<void> set_run_value(std::string_view name, std::string_view data) {
    // One line per key in the entry: a line break in the data would add keys of its own.
    if (has_line_break(data) || has_line_break(name)) return fail("the value data holds a line break");
    auto path = entry_path(name);
    if (!path) return fail(std::move(path.error()));
    const std::string entry = fmt::format(
        "[Desktop Entry]\nType=Application\nName={}\nExec={}\n{}{}\nX-GNOME-Autostart-enabled=true\n", name, data,
        kDataKey, data);
    return write_private_file(*path, entry);
}

Result<void> delete_run_value(std::string_view name) {
    auto path = entry_path(name);
    if (!path) return fail(std::move(path.error()));
    std::error_code code;
    if (std::filesystem::remove(*path, code)) return {};
    if (code) return fail(code.message());
    return fail("the system was unable to find the specified registry key or value", ErrorKind::NotFound);
}

std::optional<RunValue> query_run_value(std::string_view name) {
    auto path = entry_path(name);
    if (!path) return std::nullopt;
    auto text = read_file(*path);
    if (!text) return std::nullopt;
    std::string_view rest = *text;
    while (!rest.empty()) {
        std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        if (line.starts_with(kDataKey)) return RunValue{"REG_SZ", std::string(line.substr(kDataKey.size()))};
    }
    return std::nullopt;
}

}  // namespace quillmarsh::platform
