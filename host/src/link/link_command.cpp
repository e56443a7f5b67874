#include "link/link_command.hpp"

#include <cstdio>
#include <unistd.h>

#include "display/display_list.hpp"
#include "link/api_exit.hpp"
#include "startup/entry.hpp"
#include "link/link_input.hpp"
#include "startup/output.hpp"

namespace quillmarsh::host::link {
namespace {

constexpr int kExitIgnored = 2;

void print_error_line(std::string_view text) { std::fputs(fmt::format("{}\n", text).c_str(), stderr); }

void print_ok(bool json, std::string_view text) {
    if (!json) {
        output::print_line(text);
        return;
    }
    json::Value ok;
    ok.set("ok", true);
    output::print_stdout(ok);
}

Result<void> run_begin(const config::Config& config, const cli::LinkBegin& step) {
    auto begun = begin_link(config.api_base, step.name);
    if (!step.json) {
        if (!begun) return fail(std::move(begun.error()));
        output::print_line("Open this page in your browser to link this computer:");
        output::print_line(*begun);
        return {};
    }
    if (!begun) print_error_line(fmt::format("could not start linking: {}", begun.error().chain_text()));
    output::print_stdout(link_begin_json(begun));
    if (!begun) api::end_process(entry::kExitFailure);
    return {};
}

runtime::awaitable<Result<void>> run_finish(config::Config& config, const cli::LinkFinish& step) {
    api::Environment environment{.display = display::primary_display_size()};
    auto finishing = finish_link(config, read_input_line(STDIN_FILENO), std::move(environment));
    LinkOutcome outcome = co_await std::move(finishing);
    if (step.json) {
        output::print_stdout(link_finish_json(outcome));
    } else if (const auto* linked = std::get_if<Linked>(&outcome)) {
        output::print_line(linked_text(*linked));
    } else if (const auto* failure = std::get_if<api::PairError>(&outcome)) {
        print_error_line(failure->error);
    }
    api::end_process(finish_exit_code(outcome));
}

}  // namespace

std::string linked_text(const Linked& linked) {
    return fmt::format("Linked \"{}\" to {}.", linked.device_name, linked.account_email.value_or("your Quillmarsh account"));
}

int finish_exit_code(const LinkOutcome& outcome) {
    if (std::holds_alternative<Linked>(outcome)) return entry::kExitSuccess;
    if (std::holds_alternative<Ignored>(outcome)) return kExitIgnored;
    return entry::kExitFailure;
}

runtime::awaitable<Result<void>> run_link(config::Config& config, cli::Link command) {
    if (const auto* begin = std::get_if<cli::LinkBegin>(&command.action)) co_return run_begin(config, *begin);
    if (const auto* finish = std::get_if<cli::LinkFinish>(&command.action)) {
        auto finishing = run_finish(config, *finish);
        co_return co_await std::move(finishing);
    }
    if (const auto* confirm = std::get_if<cli::LinkConfirm>(&command.action)) {
        if (auto confirmed = confirm_link(config, read_input_line(STDIN_FILENO)); !confirmed) co_return confirmed;
        print_ok(confirm->json, "Link confirmed.");
        co_return Result<void>{};
    }
    const auto& cancel = std::get<cli::LinkCancel>(command.action);
    if (auto cancelled = cancel_link(); !cancelled) co_return cancelled;
    print_ok(cancel.json, "Linking cancelled.");
    co_return Result<void>{};
}

}  // namespace quillmarsh::host::link
