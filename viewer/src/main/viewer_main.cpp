#include "main/viewer_main.hpp"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>
#include <unistd.h>

#include "bridge/redact_text.hpp"
#include "logging/process_log.hpp"
#include "main/cli.hpp"
#include "main/headless.hpp"
#include "main/start_link.hpp"
#include "main/test_hooks.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/ctrl_c.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "win/crash/fatal_message.hpp"
#include "win/crash/fatal_signals.hpp"
#include "win/crash/panic_report.hpp"

namespace quillmarsh::viewer::main {
namespace {

constexpr log::Target kLog{"quillmarsh_client"};

void write_fd(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t done = ::write(fd, text.data(), text.size());
        if (done <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(done));
    }
}

void print_stdout(std::string_view line) { write_fd(STDOUT_FILENO, line); }

std::string_view without_line_end(std::string_view text) {
    while (text.ends_with('\n') || text.ends_with('\r')) text.remove_suffix(1);
    return text;
}

int refuse_arguments(const cli::Exit& exit) {
    const std::string text = bridge::redact_secrets_in_text(without_line_end(exit.err));
    log::error(kLog, "invalid arguments: {}", text);
    write_fd(STDERR_FILENO, text + "\n");
    const std::string_view first_line = std::string_view(text).substr(0, text.find('\n'));
    win::crash::present_fatal(fmt::format("Quillmarsh could not start: the link or arguments are not valid.\n\n{}\n\n{}",
                                          first_line, logging::log_file_notice()));
    return 2;
}

ports::ConnectOptions connect_options(const Cli& cli, bool hevc) {
    return ports::ConnectOptions{.viewer_display = cli.viewer_display, .bind = cli.bind, .max_fps = cli.fps,
                                 .max_height = cli.height, .stream_height = cli.height,
                                 .bitrate_kbps = cli.bitrate_kbps, .hevc = hevc};
}

// Ctrl-C, forwarded to the headless receiver's notice.
runtime::awaitable<void> forward_ctrl_c(std::shared_ptr<runtime::CtrlC> ctrl_c, runtime::Notify interrupted) {
    co_await ctrl_c->received();
    interrupted.notify_one();
}

runtime::awaitable<Result<void>> headless_run(Cli cli, ports::ConnectOptions options, ports::SessionGrant grant,
                                              ports::ConnectSession connect) {
    runtime::Notify interrupted;
    auto ctrl_c = std::make_shared<runtime::CtrlC>();
    auto forwarder = runtime::spawn(forward_ctrl_c(ctrl_c, interrupted));
    std::optional<std::filesystem::path> dump;
    if (cli.dump) dump = std::filesystem::path(*cli.dump);
    auto receiving = run_headless_connect(std::move(options), std::move(grant), std::move(dump), *cli.headless,
                                          std::move(connect), interrupted, print_stdout);
    auto result = co_await std::move(receiving);
    forwarder.abort();
    co_return result;
}

Result<void> run_selected(const Cli& cli, const ports::StartServices& services) {
    if (cli.selftest_decode) {
        std::filesystem::path out(*cli.selftest_decode);
        out.replace_extension("ppm");
        return services.selftest_decode(*cli.selftest_decode, out);
    }
    const bool hevc = !cli.headless && std::getenv("QUILLMARSH_DISABLE_HEVC") == nullptr && services.probe_hevc_decoder();
    auto link = take_link(cli, STDIN_FILENO);
    if (!link) return fail(std::move(link.error()));
    if (*link && (*link)->starts_with(kSignedInPrefix)) {
        auto signed_in = services.finish_sign_in(**link);
        if (!signed_in) {
            win::crash::present_fatal(fmt::format("Quillmarsh could not finish signing in: {}.", signed_in.error().chain_text()));
            return signed_in;
        }
        log::info(kLog, "signed in: the home window lists the computers");
        return {};
    }
    std::optional<ports::SessionGrant> grant;
    if (*link) {
        auto read = grant_from_link(**link, cli, services);
        if (!read) return fail(std::move(read.error()));
        grant = std::move(*read);
    }
    std::unique_ptr<runtime::Runtime> runtime;
    try {
        runtime = std::make_unique<runtime::Runtime>();
    } catch (const std::system_error& e) {
        return fail(e.what());
    }
    const ports::ConnectOptions options = connect_options(cli, hevc);
    if (cli.headless) return runtime->block_on(headless_run(cli, options, std::move(*grant), services.connect_session));
    return services.run_viewer_window(std::move(runtime), std::move(grant), options);
}

}  // namespace

int viewer_main(std::span<const std::string> arguments, const ports::StartServices& services) {
    win::crash::install_fatal_signal_handlers();
    logging::init_logging();
    win::crash::install_panic_hook();
    win::crash::set_fatal_presenter(win::crash::show_fatal_message);
    logging::log_start_line(arguments);
    run_test_crash_hook();

    auto parsed = parse_viewer_command_line(arguments.subspan(arguments.empty() ? 0 : 1));
    if (auto* exit = std::get_if<cli::Exit>(&parsed)) {
        if (exit->code != 0) return refuse_arguments(*exit);
        write_fd(STDOUT_FILENO, exit->out);
        return 0;
    }
    const Cli& cli = std::get<Cli>(parsed);
    const bool window_mode = !cli.headless && !cli.probe && !cli.selftest_decode;

    auto result = run_selected(cli, services);
    if (result) {
        log::info(kLog, "exit");
        return 0;
    }
    const std::string text = bridge::redact_secrets_in_text(result.error().chain_text());
    log::error(kLog, "could not start: {}", text);
    if (window_mode) {
        win::crash::present_fatal(fmt::format("Quillmarsh could not start: {}\n\n{}", text, logging::log_file_notice()));
    } else {
        write_fd(STDERR_FILENO, fmt::format("Error: {}\n", text));
    }
    return 1;
}

}  // namespace quillmarsh::viewer::main
