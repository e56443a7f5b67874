#include "link/setup_command.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include <fmt/format.h>

#include "quillmarsh/cli/utf8.hpp"
#include "display/display_list.hpp"
#include "link/pairing.hpp"
#include "update/self_update_port.hpp"
#include "quillmarsh/platform/package_identity.hpp"
#include "quillmarsh/platform/processes.hpp"
#include "quillmarsh/records/pairing.hpp"

namespace quillmarsh::host::setup_command {
namespace {

// One line of the code prompt; none ends setup quietly (no line, not UTF-8, or blank).
std::optional<std::string> read_code(SetupServices& services, std::string_view message) {
    *services.out << message << '\n' << kCodePrompt << std::flush;
    std::string line;
    if (!std::getline(*services.in, line) || !cli::is_valid_utf8(line)) return std::nullopt;
    std::string code = records::trim_unicode_space(line);
    if (code.empty()) return std::nullopt;
    return code;
}

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

class SystemProcesses final : public ProcessTable {
public:
    std::uint32_t own_id() override { return platform::current_process_id(); }
    Result<std::filesystem::path> own_executable() override { return platform::current_executable(); }
    std::vector<std::uint32_t> ids(std::size_t limit) override { return platform::process_ids(limit); }
    std::optional<std::filesystem::path> image_path(std::uint32_t pid) override { return platform::process_image_path(pid); }
    void terminate(std::uint32_t pid) override { (void)platform::terminate_process(pid); }
    Result<void> start_background(const std::filesystem::path& program, std::vector<std::string> arguments) override {
        auto started = platform::spawn_detached(
            program, platform::SpawnOptions{.arguments = std::move(arguments), .new_process_group = true});
        if (!started) return fail(std::move(started.error()).context("start the host in the background"));
        return {};
    }
};

// g++ 12 destroys the arguments of a coroutine called inside a co_await expression twice: the call
// is made first and its awaitable named, and this is a named coroutine rather than a lambda.
runtime::awaitable<std::optional<std::string>> pair_for_setup(config::Config& config, std::string code) {
    api::Environment environment{.display = display::primary_display_size()};
    auto pairing = pairing::pair_with_code(config, std::move(code), std::move(environment));
    auto paired = co_await std::move(pairing);
    if (!paired) co_return std::move(paired.error().error);
    co_return std::nullopt;
}

}  // namespace

bool same_image_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::string x = a.string();
    const std::string y = b.string();
    return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](char p, char q) { return fold(p) == fold(q); });
}

void end_other_hosts(ProcessTable& processes, bool packaged) {
    const std::uint32_t own = processes.own_id();
    std::optional<std::filesystem::path> executable;
    if (packaged) {
        auto path = processes.own_executable();
        if (!path) return;
        executable = *path;
    }
    for (std::uint32_t pid : processes.ids(kMostProcessIds)) {
        if (pid == 0 || pid == own) continue;
        auto image = processes.image_path(pid);
        if (!image) continue;
        const bool ours = executable ? same_image_path(*image, *executable)
                                     : same_image_path(image->filename(), std::filesystem::path(kHostFileName));
        if (ours) processes.terminate(pid);
    }
}

runtime::awaitable<SetupOutcome> setup_procedure(config::Config& config, const cli::Setup& setup, SetupServices& services) {
    const bool may_prompt = !setup.no_prompt;
    if (setup.code) {
        std::string code = *setup.code;
        auto pairing = services.pair(config, std::move(code));
        auto failure = co_await std::move(pairing);
        if (failure) co_return fail(*failure);
    } else if (!config.pairing || setup.force) {
        if (!may_prompt) co_return fail(std::string(kNotPairedText));
        std::string message(kFirstPrompt);
        for (;;) {
            auto code = read_code(services, message);
            if (!code) co_return std::optional<std::string>();
            auto pairing = services.pair(config, std::move(*code));
            auto failure = co_await std::move(pairing);
            if (!failure) break;
            message = *failure;
        }
    }
    if (!config.pairing) co_return fail(std::string(kNotPairedText));
    const config::Pairing pairing = *config.pairing;
    if (!pairing.realtime) {
        co_return fail(fmt::format("paired as \"{}\", but the server has no signaling configured (Supabase), so this "
                                   "computer cannot accept connections yet",
                                   pairing.device_name));
    }
    if (auto enabled = services.self_update->autostart_enable(); !enabled) co_return fail(std::move(enabled.error()));
    end_other_hosts(*services.processes, services.packaged());
    services.pause();
    auto executable = services.processes->own_executable();
    if (!executable) co_return fail(std::move(executable.error()));
    if (auto started = services.processes->start_background(*executable, {"run", "--background"}); !started) {
        co_return fail(std::move(started.error()));
    }
    co_return std::optional<std::string>(fmt::format(
        "\"{}\" is paired and online. Quillmarsh starts automatically when you log in.", pairing.device_name));
}

int report_outcome(const SetupOutcome& outcome, const cli::Setup& setup, SetupServices& services, std::ostream& err) {
    if (!outcome) {
        err << "Error: " << outcome.error().chain_text() << '\n' << std::flush;
    } else if (*outcome) {
        *services.out << **outcome << '\n';
    }
    if (!setup.no_prompt && services.console) {
        *services.out << kClosePrompt << std::flush;
        std::string ignored;
        std::getline(*services.in, ignored);
    }
    services.out->flush();
    return outcome ? 0 : 1;
}

runtime::awaitable<Result<void>> run_setup(config::Config& config, const cli::Setup& setup) {
    SystemProcesses processes;
    SetupServices services{
        .pair = pair_for_setup,
        .self_update = &update::self_update_port(),
        .processes = &processes,
        .packaged = [] { return platform::query_package_identity(); },
        .pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); },
        .in = &std::cin,
        .out = &std::cout,
        .console = ::isatty(STDIN_FILENO) == 1,
    };
    auto outcome = co_await setup_procedure(config, setup, services);
    const int code = report_outcome(outcome, setup, services, std::cerr);
    if (code != 0) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    co_return Result<void>{};
}

}  // namespace quillmarsh::host::setup_command
