#include "startup/status_command.hpp"

#include <fmt/format.h>

#include "config/config_account.hpp"
#include "display/host_displays.hpp"
#include "config/config_paths.hpp"
#include "link/link.hpp"
#include "encode/backend_names.hpp"
#include "startup/output.hpp"
#include "quillmarsh/json/write.hpp"
#include "quillmarsh/common/unix_time.hpp"
#include "quillmarsh/platform/displays.hpp"
#include "quillmarsh/platform/package_identity.hpp"
#include "quillmarsh/platform/x11_monitors.hpp"
#include "startup/runtime_status.hpp"
#include "update/self_update_port.hpp"

namespace quillmarsh::host::status_command {
namespace {

// What is known of the account, for the paired computer.
struct AccountView {
    std::optional<std::string> email;
    bool removed = false;
    std::string state = "not-linked";
};

AccountView account_view(const config::Config& config, const std::filesystem::path& folder) {
    AccountView view;
    if (!config.pairing) return view;
    view.email = config::read_account(folder, config.pairing->device_id);
    view.removed = runtime_status::runtime_status_removed(folder, config.pairing->device_id);
    view.state = view.removed ? "removed" : "linked";
    return view;
}

std::string_view encoder_word(config::EncoderPreference preference) {
    for (const auto& [value, name] : config::kEncoderPreferenceNames) {
        if (value == preference) return name;
    }
    return "auto";
}

json::Value text_or_null(const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(); }

std::string shortest(double value) {
    std::string out;
    json::append_float(out, value);
    if (out.ends_with(".0")) out.resize(out.size() - 2);
    return out;
}

std::string monitor_line(const ports::MonitorInfo& m) {
    const bool unscaled = m.scale == 1.0;
    return fmt::format("monitor {}: {} ({}x{} at {},{}{}{})\n", m.index, m.name, m.width, m.height, m.x, m.y,
                       unscaled ? "" : fmt::format(", scale {}", shortest(m.scale)), m.primary ? ", primary" : "");
}

}  // namespace

Result<json::Value> status_json(const config::Config& config, const StatusSources& sources) {
    auto folder = sources.config_dir();
    if (!folder) return fail(std::move(folder.error()));
    const AccountView account = account_view(config, *folder);
    auto config_path = sources.config_file_path();
    if (!config_path) return fail(std::move(config_path.error()));
    auto log_path = sources.log_file_path();
    if (!log_path) return fail(std::move(log_path.error()));
    auto runtime_path = sources.runtime_status_path();
    if (!runtime_path) return fail(std::move(runtime_path.error()));
    json::Array encoders;
    for (auto name : encode::encoder_backend_names()) encoders.emplace_back(name);
    const auto& pairing = config.pairing;
    std::optional<std::string> device_id = pairing ? std::optional(pairing->device_id) : std::nullopt;
    return json::Value(json::Object{
        {"version", json::Value(QUILLMARSH_HOST_VERSION)},
        {"edition", json::Value(sources.packaged ? "microsoft-store" : "direct")},
        {"encoderBackends", json::Value(std::move(encoders))},
        {"encoderPreference", json::Value(encoder_word(config.encoder))},
        {"maxFps", json::Value(config.max_fps)},
        {"maxBitrateKbps", json::Value(config.max_bitrate_kbps)},
        {"matchDisplay", json::Value(config.match_display)},
        {"apiBase", json::Value(config.api_base)},
        {"configPath", json::Value(config_path->string())},
        {"logPath", json::Value(log_path->string())},
        {"runtimePath", json::Value(runtime_path->string())},
        {"autostart", json::Value(sources.self_update->autostart_status())},
        {"paired", json::Value(pairing.has_value())},
        {"linkConfirmationPending", json::Value(config.link_confirmation_pending)},
        {"deviceName", pairing ? json::Value(pairing->device_name) : json::Value()},
        {"deviceId", text_or_null(device_id)},
        {"signalingConfigured", json::Value(pairing && pairing->realtime.has_value())},
        {"accountEmail", text_or_null(account.email)},
        {"accountState", json::Value(account.state)},
        {"link", sources.link_state(*folder, sources.now_ms)},
        {"update", sources.self_update->update_status_summary(*folder, sources.packaged, sources.now_ms)},
        {"viewers", json::Value(runtime_status::read_live_runtime_status(device_id, *folder))},
    });
}

namespace {

std::string heading(const StatusSources& sources) {
    return fmt::format("quillmarsh-host {}\nedition:  {}\n", QUILLMARSH_HOST_VERSION,
                       sources.packaged ? "Microsoft Store" : "direct download");
}

// Every line after the first two.
Result<std::string> status_body(const config::Config& config, const StatusSources& sources,
                                const std::filesystem::path& folder) {
    const AccountView account = account_view(config, folder);
    std::string out;
    auto config_path = sources.config_file_path();
    if (!config_path) return fail(std::move(config_path.error()));
    out += fmt::format("config:   {}\nbackend:  {}\n", config_path->string(), config.api_base);
    if (!config.pairing) {
        out += "paired:   no\n";
    } else {
        out += fmt::format("paired:   yes, as \"{}\" ({})\n", config.pairing->device_name, config.pairing->device_id);
        if (account.removed) {
            out += "account:  this computer was removed from the account; link it again\n";
        } else if (account.email) {
            out += fmt::format("account:  {}\n", *account.email);
        }
        out += fmt::format("signal:   {}\n", config.pairing->realtime ? "configured" : "missing");
    }
    out += fmt::format("encoders: {}\n", fmt::join(encode::encoder_backend_names(), ", "));
    out += "audio:    Opus 48 kHz stereo (WASAPI loopback)\n";
    out += "gamepad:  Xbox 360 via ViGEmBus\n";
    out += fmt::format("autostart: {}\n", sources.self_update->autostart_status() ? "enabled" : "disabled");
    out += fmt::format("limits:   {} fps, {} kbit/s\n", config.max_fps, config.max_bitrate_kbps);
    // Without any display the simulated machine's stand-in monitor would read as a real one.
    Result<std::vector<ports::MonitorInfo>> displays = fail("no display");
    if (sources.has_display()) displays = sources.displays->list_displays();
    if (!displays) {
        out += fmt::format("monitors: unavailable ({})\n", displays.error().message());
    } else {
        for (const auto& display : *displays) out += monitor_line(display);
        if (sources.displays->has_all_displays_bounds(*displays)) {
            out += "monitors: all displays can be streamed as one picture\n";
        }
    }
    return out;
}

}  // namespace

Result<std::string> status_text(const config::Config& config, const StatusSources& sources) {
    auto folder = sources.config_dir();
    if (!folder) return fail(std::move(folder.error()));
    auto body = status_body(config, sources, *folder);
    if (!body) return fail(std::move(body.error()));
    return heading(sources) + *body;
}

Result<void> run_status(const config::Config& config, bool json, const StatusSources& sources) {
    if (json) {
        auto value = status_json(config, sources);
        if (!value) return fail(std::move(value.error()));
        output::print_stdout(*value);
        return {};
    }
    auto folder = sources.config_dir();
    if (!folder) return fail(std::move(folder.error()));
    // The first two lines show even when the rest cannot be found.
    std::fputs(heading(sources).c_str(), stdout);
    auto body = status_body(config, sources, *folder);
    if (body) std::fputs(body->c_str(), stdout);
    std::fflush(stdout);
    if (!body) return fail(std::move(body.error()));
    return {};
}

StatusSources default_status_sources() {
    return StatusSources{
        .config_dir = [] { return config::config_dir(); },
        .config_file_path = [] { return config::config_file_path(); },
        .log_file_path = [] { return config::log_file_path(); },
        .runtime_status_path = [] { return runtime_status::runtime_status_path(); },
        .link_state = link::link_state_json,
        .self_update = &update::self_update_port(),
        .displays = &display::host_displays(),
        .has_display = [] { return platform::displays::installed_displays() || platform::x11::list_x_monitors(); },
        .packaged = platform::has_package_identity(),
        .now_ms = unix_time_ms(),
    };
}

}  // namespace quillmarsh::host::status_command
