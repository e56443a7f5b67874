#include "update/autostart.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "quillmarsh/cli/utf8.hpp"
#include "quillmarsh/platform/package_identity.hpp"
#include "quillmarsh/platform/processes.hpp"
#include "quillmarsh/platform/run_captured.hpp"
#include "quillmarsh/platform/run_value.hpp"

namespace quillmarsh::host::update {
namespace {

std::string trimmed_text(std::string_view bytes) {
    std::string text = quillmarsh::cli::lossy_utf8(bytes);
    const auto blank = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    auto first = std::find_if_not(text.begin(), text.end(), blank);
    auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    return first < last ? std::string(first, last) : std::string();
}

std::filesystem::path app_beside(const std::filesystem::path& host) { return host.parent_path() / kPackagedApp; }

std::string app_form(const std::filesystem::path& host) {
    return fmt::format("\"{}\" --background", app_beside(host).string());
}
std::string host_form(const std::filesystem::path& host) { return fmt::format("\"{}\" run --background", host.string()); }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

}  // namespace

const AutostartSystem& real_autostart_system() {
    static const AutostartSystem system{&platform::current_executable, &platform::query_package_identity};
    return system;
}

Result<std::string> packaged_startup_task(std::string_view action, const AutostartSystem& system) {
    auto host = system.host_path();
    if (!host) return fail(std::move(host.error()));
    auto run = platform::run_captured(app_beside(*host), {"--packaged-startup", std::string(action)});
    if (!run) return fail(std::move(run.error()).context("query Windows package startup task"));
    if (run->exit_code != 0) return fail(trimmed_text(run->standard_error));
    return trimmed_text(run->standard_output);
}

Result<std::string> autostart_enable(const AutostartSystem& system) {
    auto host = system.host_path();
    if (!host) return fail(std::move(host.error()).context("resolve current executable"));
    if (system.packaged()) return packaged_startup_task("enable", system);
    std::error_code missing;
    const bool app_present = std::filesystem::exists(app_beside(*host), missing);
    const std::string data = app_present ? app_form(*host) : host_form(*host);
    if (auto set = platform::set_run_value(kRunValueName, data); !set) {
        return fail(fmt::format("reg add failed: {}", set.error().chain_text()));
    }
    return fmt::format("Registered in {}\\{} (starts at login)", platform::kRunKey, kRunValueName);
}

Result<std::string> autostart_disable(const AutostartSystem& system) {
    if (system.packaged()) return packaged_startup_task("disable", system);
    if (!autostart_status(system)) return std::string("No startup entry owned by this installation; other entries preserved");
    if (!platform::delete_run_value(kRunValueName)) return fail("Windows could not remove the startup entry");
    return std::string("Autostart entry removed");
}

bool autostart_status(const AutostartSystem& system) {
    if (system.packaged()) {
        auto answer = packaged_startup_task("status", system);
        return answer && *answer == "enabled";
    }
    auto host = system.host_path();
    if (!host) return false;
    auto value = platform::query_run_value(kRunValueName);
    if (!value || value->type != "REG_SZ") return false;
    const std::string data = trimmed_text(value->data);
    return equals_ignoring_ascii_case(data, app_form(*host)) || equals_ignoring_ascii_case(data, host_form(*host));
}

}  // namespace quillmarsh::host::update
