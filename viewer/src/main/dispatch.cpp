#include "main/dispatch.hpp"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>
#include <unistd.h>

#include "main/headless.hpp"
#include "main/start_link.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/ctrl_c.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "win/crash/fatal_message.hpp"

namespace quillmarsh::viewer::main {
namespace {

constexpr log::Target kLog{"quillmarsh_client"};

void print_stdout(std::string_view line) {
    while (!line.empty()) {
        const ssize_t done = ::write(STDOUT_FILENO, line.data(), line.size());
        if (done <= 0) return;
        line.remove_prefix(static_cast<std::size_t>(done));
    }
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

}  // namespace

Result<void> run_selected(const Cli& cli, const ports::StartServices& services, int stdin_fd) {
    if (cli.selftest_decode) {
        std::filesystem::path out(*cli.selftest_decode);
        out.replace_extension("ppm");
        return services.selftest_decode(*cli.selftest_decode, out);
    }
    const bool hevc = !cli.headless && std::getenv("QUILLMARSH_DISABLE_HEVC") == nullptr && services.probe_hevc_decoder();
    auto link = take_link(cli, stdin_fd);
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

}  // namespace quillmarsh::viewer::main
