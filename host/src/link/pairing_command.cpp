#include "link/pairing_command.hpp"

#include "display/display_list.hpp"
#include "link/api_exit.hpp"
#include "config/config_paths.hpp"
#include "startup/entry.hpp"
#include "startup/output.hpp"

namespace quillmarsh::host::pairing {
namespace {

// The agent loop is not part of this build yet; `pair --run` says so after the pairing is stored.
Result<void> run_agent_after_pairing() {
    return fail("The run command is not available in this build of quillmarsh-host.");
}

}  // namespace

json::Value paired_json(const api::PairResponse& paired) {
    json::Value value;
    value.set("accountEmail", paired.account_email ? json::Value(*paired.account_email) : json::Value(nullptr));
    value.set("deviceName", paired.device_name);
    value.set("ok", true);
    return value;
}

std::string paired_text(const api::PairResponse& paired, const std::string& config_path, bool agent_follows) {
    std::string text = fmt::format("Paired as \"{}\" ({})\n", paired.device_name, paired.device_id);
    if (!paired.realtime) text += "Note: the server runs without Supabase; streaming needs a configured deployment.\n";
    text += fmt::format("Saved to {}\n", config_path);
    if (!agent_follows) text += "Start streaming with: quillmarsh-host run\n";
    return text;
}

runtime::awaitable<Result<void>> run_pair(config::Config& config, cli::Pair command) {
    api::Environment environment{.display = display::primary_display_size()};
    auto pairing = pair_with_code(config, command.code, std::move(environment));
    auto outcome = co_await std::move(pairing);
    if (!outcome) {
        if (!command.json) co_return fail(std::move(outcome.error().error));
        output::print_stdout(output::json_failure(outcome.error().reason, outcome.error().error));
        api::end_process(entry::kExitFailure);
    }
    if (command.json) {
        output::print_stdout(paired_json(*outcome));
    } else {
        auto path = config::config_file_path();
        if (!path) co_return fail(std::move(path.error()));
        std::string text = paired_text(*outcome, path->string(), command.run);
        text.pop_back();
        output::print_line(text);
    }
    if (command.run) co_return run_agent_after_pairing();
    co_return Result<void>{};
}

}  // namespace quillmarsh::host::pairing
