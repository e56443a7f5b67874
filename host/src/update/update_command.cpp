#include "update/update_command.hpp"

#include <cstdio>

#include "link/api_exit.hpp"
#include "quillmarsh/common/unix_time.hpp"
#include "quillmarsh/platform/package_identity.hpp"
#include "startup/entry.hpp"
#include "startup/output.hpp"
#include "update/update_check.hpp"
#include "update/update_download.hpp"
#include "update/update_summary.hpp"

namespace quillmarsh::host::update {
namespace {

struct Steps {
    const config::Config& config;
    bool packaged;

    runtime::awaitable<UpdateResult> operator()(const cli::UpdateCheck&) {
        auto checking = check_for_update(CheckInputs{config.api_base, std::string(kHostPlatform), packaged,
                                                     trusted_update_keys()});
        co_return co_await std::move(checking);
    }
    runtime::awaitable<UpdateResult> operator()(const cli::UpdateLater&) {
        co_return snooze_update(packaged, unix_time_ms());
    }
    runtime::awaitable<UpdateResult> operator()(const cli::UpdateDownload& download) {
        DownloadInputs inputs{config.api_base, std::string(kHostPlatform), packaged, download.json,
                              trusted_update_keys(), &output::print_stdout};
        auto running = run_update(std::move(inputs));
        co_return co_await std::move(running);
    }
};

bool json_option(const cli::Update& command) {
    return std::visit([](const auto& action) { return action.json; }, command.action);
}

}  // namespace

runtime::awaitable<Result<void>> run_update_command(const config::Config& config, cli::Update command) {
    Steps steps{config, platform::has_package_identity()};
    auto step = std::visit(steps, command.action);
    auto outcome = co_await std::move(step);
    if (outcome) {
        output::print_stdout(*outcome);
        co_return Result<void>{};
    }
    if (json_option(command)) {
        output::print_stdout(output::json_failure_from_record(outcome.error()));
    } else {
        std::fprintf(stderr, "%s\n", outcome.error().error.c_str());
        std::fflush(stderr);
    }
    api::end_process(entry::kExitFailure);
}

}  // namespace quillmarsh::host::update
