#include "startup/entry.hpp"

#include <cstdio>
#include <cstdlib>

#include "display/window_keepers.hpp"
#include "startup/dispatch.hpp"
#include "startup/entry_logging.hpp"
#include "startup/output.hpp"
#include "quillmarsh/json/write.hpp"
#include "quillmarsh/platform/process_memory.hpp"
#include "quillmarsh/runtime/scheduler.hpp"

namespace quillmarsh::host::entry {
namespace {

// Twice the heap's starting bound: picture buffers are far larger, records and packets far smaller.
constexpr std::size_t kMappedBlockBytes = 256 * 1024;

// Failures end the process at once: running tasks are not awaited.
[[noreturn]] void end_with(const FailureReport& report) {
    if (!report.out.empty()) output::print_line(report.out);
    if (!report.err.empty()) std::fputs(report.err.c_str(), stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(report.exit_code);
}

}  // namespace

bool json_failure_mode(const cli::Cli& cli) {
    if (cli.command) {
        if (const auto* pair = std::get_if<cli::Pair>(&*cli.command); pair != nullptr && pair->run) return false;
    }
    return cli::json_requested(cli);
}

FailureReport failure_report(const Error& error, bool json_mode) {
    bool removed = error_is_removed(error);
    if (json_mode && !removed) {
        return FailureReport{kExitFailure, json::to_sorted_text(output::json_failure("host", error.chain_text())), ""};
    }
    return FailureReport{removed ? kExitRemoved : kExitFailure, "", "Error: " + error.chain_text() + "\n"};
}

runtime::awaitable<void> host_main(cli::Cli cli) {
    if (cli.command && std::holds_alternative<cli::DisplayHelper>(*cli.command)) {
        log::install(log::Filter(log::Level::Info), log::console_sink(log::Destination::Stderr, false));
        end_with(failure_report(Error(std::string(dispatch::kDisplayHelperRefusal)), false));
    }
    install_logging(cli);
    bool json_mode = json_failure_mode(cli);
    auto result = co_await dispatch::dispatch_host_command(std::move(cli));
    if (!result) end_with(failure_report(result.error(), json_mode));
}

int build_runtime(int argc, char** argv) {
    output::prepare_stdout();
    // Parsing first: help, version and refusals end the process before any thread exists.
    cli::Cli cli = cli::parse_cli(argc, argv);
    // Before the runtime's threads, so that no arena of theirs or of a session's ever holds a picture.
    platform::map_large_blocks_from(kMappedBlockBytes);
    {
        runtime::Runtime runtime;
        runtime.block_on(host_main(std::move(cli)));
    }
    display::stop_window_keepers();
    return kExitSuccess;
}

}  // namespace quillmarsh::host::entry
