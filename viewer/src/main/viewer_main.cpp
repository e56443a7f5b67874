#include "main/viewer_main.hpp"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>
#include <unistd.h>

#include "bridge/redact_text.hpp"
#include "logging/process_log.hpp"
#include "main/cli.hpp"
#include "main/dispatch.hpp"
#include "main/test_hooks.hpp"
#include "quillmarsh/common/log.hpp"
#include "win/crash/fatal_box_process.hpp"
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

}  // namespace

int viewer_main(std::span<const std::string> arguments, const ports::StartServices& services) {
    if (win::crash::is_fatal_box_process(arguments)) return win::crash::run_fatal_box_process(arguments);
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

    auto result = run_selected(cli, services, STDIN_FILENO);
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
