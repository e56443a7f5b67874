#include "startup/dispatch.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "agent/agent_run.hpp"
#include "startup/bench_command.hpp"
#include "config/config_load.hpp"
#include "link/link_command.hpp"
#include "link/pairing_command.hpp"
#include "quillmarsh/common/ascii.hpp"
#include "quillmarsh/common/log.hpp"
#include "startup/controller_check.hpp"
#include "startup/services.hpp"
#include "startup/settings_command.hpp"
#include "link/setup_command.hpp"
#include "startup/status_command.hpp"
#include "update/autostart_command.hpp"
#include "update/update_command.hpp"
#include "link/unlink.hpp"
#include "link/unpair.hpp"

namespace quillmarsh::host::dispatch {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::dispatch"};

constexpr std::uint32_t kRunMaxFps = 240;
constexpr std::uint32_t kRunMinBitrateKbps = 500;
constexpr std::uint32_t kRunMaxBitrateKbps = 200000;

// One arm per command; an arm that waits on another operation awaits it here.
struct Router {
    config::Config& config;

    runtime::awaitable<Result<void>> operator()(const cli::Setup& setup) {
        co_return co_await setup_command::run_setup(config, setup);
    }
    // With --run the agent takes over the new pairing in this process.
    runtime::awaitable<Result<void>> operator()(const cli::Pair& pair) {
        auto paired = co_await pairing::run_pair(config, pair);
        if (!paired || !pair.run) co_return paired;
        co_return co_await agent::run_agent(config, startup::real_services());
    }
    runtime::awaitable<Result<void>> operator()(const cli::Link& link) { return link::run_link(config, link); }
    runtime::awaitable<Result<void>> operator()(const cli::Update& command) {
        return update::run_update_command(config, command);
    }
    runtime::awaitable<Result<void>> operator()(const cli::Unlink& unlink) { return unlink::run_unlink(config, unlink); }
    // The entry refuses it before logging starts; this arm only keeps the table whole.
    runtime::awaitable<Result<void>> operator()(const cli::DisplayHelper&) {
        co_return fail(std::string(kDisplayHelperRefusal));
    }
    runtime::awaitable<Result<void>> operator()(const cli::Run& run) {
        apply_run_limits(config, run);
        co_return co_await agent::run_agent(config, startup::real_services());
    }
    runtime::awaitable<Result<void>> operator()(const cli::Status& status) {
        co_return status_command::run_status(config, status.json, status_command::default_status_sources());
    }
    runtime::awaitable<Result<void>> operator()(const cli::Settings& settings) {
        co_return settings_command::run_settings(config, settings);
    }
    runtime::awaitable<Result<void>> operator()(const cli::Bench& bench) {
        return bench_command::run_bench(bench, config.encoder);
    }
    runtime::awaitable<Result<void>> operator()(const cli::Unpair&) { co_return unpair::run_unpair(config); }
    runtime::awaitable<Result<void>> operator()(const cli::Autostart& autostart) {
        co_return update::run_autostart_command(autostart);
    }
    runtime::awaitable<Result<void>> operator()(const cli::ControllerCheck& check) {
        co_return controller_check::run_controller_check(check.kind);
    }
};

}  // namespace

void apply_run_limits(config::Config& config, const cli::Run& run) {
    if (run.fps) config.max_fps = *run.fps == 0 ? 1 : std::min(*run.fps, kRunMaxFps);
    if (run.bitrate) config.max_bitrate_kbps = std::clamp(*run.bitrate, kRunMinBitrateKbps, kRunMaxBitrateKbps);
}

Result<std::uint32_t> bench_display(std::string_view monitor) {
    if (ascii::equals_ignoring_case(monitor, "all")) return kAllDisplays;
    std::string_view digits = monitor.starts_with('+') ? monitor.substr(1) : monitor;
    bool only_digits =
        !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    std::uint32_t display = 0;
    if (!only_digits || std::from_chars(digits.data(), digits.data() + digits.size(), display).ec != std::errc()) {
        return fail("--monitor takes a display number or all");
    }
    return display;
}

runtime::awaitable<Result<void>> dispatch_host_command(cli::Cli cli) {
    auto config = config::load_config();
    if (!config) co_return fail(std::move(config.error()));
    if (cli.api) config->api_base = *cli.api;
    log::debug(kLog, "configuration loaded").field("apiBase", config->api_base);
    cli::Command command = cli.command.value_or(cli::Setup{});
    Router router{*config};
    co_return co_await std::visit(router, command);
}

}  // namespace quillmarsh::host::dispatch
