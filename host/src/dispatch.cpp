#include "dispatch.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "config_load.hpp"
#include "quillmarsh/common/log.hpp"
#include "settings_command.hpp"
#include "unpair.hpp"

namespace quillmarsh::host::dispatch {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::dispatch"};

constexpr std::uint32_t kRunMaxFps = 240;
constexpr std::uint32_t kRunMinBitrateKbps = 500;
constexpr std::uint32_t kRunMaxBitrateKbps = 200000;

// Subsystems that this build does not carry yet fail plainly rather than pretend to succeed.
Result<void> not_available(std::string_view command) {
    return fail(fmt::format("The {} command is not available in this build of quillmarsh-host.", command));
}

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() && std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

Result<void> run_command(config::Config& config, const cli::Command& command) {
    return std::visit(
        [&](const auto& c) -> Result<void> {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, cli::Setup>) {
                return not_available("setup");
            } else if constexpr (std::is_same_v<C, cli::Pair>) {
                return not_available("pair");
            } else if constexpr (std::is_same_v<C, cli::Link>) {
                return not_available("link");
            } else if constexpr (std::is_same_v<C, cli::Update>) {
                return not_available("update");
            } else if constexpr (std::is_same_v<C, cli::Unlink>) {
                return not_available("unlink");
            } else if constexpr (std::is_same_v<C, cli::DisplayHelper>) {
                return fail("The display helper is only used on macOS");
            } else if constexpr (std::is_same_v<C, cli::Run>) {
                apply_run_limits(config, c);
                return not_available("run");
            } else if constexpr (std::is_same_v<C, cli::Status>) {
                return not_available("status");
            } else if constexpr (std::is_same_v<C, cli::Settings>) {
                return settings_command::run_settings(config, c);
            } else if constexpr (std::is_same_v<C, cli::Bench>) {
                auto display = bench_display(c.monitor);
                if (!display) return fail(std::move(display.error()));
                return not_available("bench");
            } else if constexpr (std::is_same_v<C, cli::Unpair>) {
                return unpair::run_unpair(config);
            } else if constexpr (std::is_same_v<C, cli::Autostart>) {
                return not_available("autostart");
            } else {
                static_assert(std::is_same_v<C, cli::ControllerCheck>);
                return not_available("controller-check");
            }
        },
        command);
}

}  // namespace

void apply_run_limits(config::Config& config, const cli::Run& run) {
    if (run.fps) config.max_fps = *run.fps == 0 ? 1 : std::min(*run.fps, kRunMaxFps);
    if (run.bitrate) config.max_bitrate_kbps = std::clamp(*run.bitrate, kRunMinBitrateKbps, kRunMaxBitrateKbps);
}

Result<std::uint32_t> bench_display(std::string_view monitor) {
    if (equals_ignoring_case(monitor, "all")) return kAllDisplays;
    std::string_view digits = monitor.starts_with('+') ? monitor.substr(1) : monitor;
    std::uint32_t display = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), display);
    bool only_digits = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!only_digits || ec != std::errc() || end != digits.data() + digits.size()) {
        return fail("--monitor takes a display number or all");
    }
    return display;
}

runtime::awaitable<Result<void>> dispatch_host_command(cli::Cli cli) {
    auto config = config::load_config();
    if (!config) co_return fail(std::move(config.error()));
    if (cli.api) config->api_base = *cli.api;
    log::debug(kLog, "configuration loaded").field("apiBase", config->api_base);
    co_return run_command(*config, cli.command.value_or(cli::Setup{}));
}

}  // namespace quillmarsh::host::dispatch
