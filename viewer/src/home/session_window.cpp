#include "home/session_window.hpp"

#include "home/home_state.hpp"
#include "quillmarsh/common/log.hpp"

namespace quillmarsh::viewer::home {
namespace {

constexpr log::Target kLog{"quillmarsh_client::home"};

}  // namespace

Result<std::filesystem::path> running_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return fail(Error::from_errno(error.value()).context("could not find the running program"));
    return path;
}

Result<platform::ChildProcess> spawn_session_window(const std::filesystem::path& program, std::string_view link) {
    auto child = platform::spawn_child(program, {"--home-grant-stdin"});
    if (!child) return fail(std::move(child.error()));
    std::string text(link);
    text += '\n';
    if (auto written = child->write_stdin(text); !written) {
        child->close_stdin();
        (void)child->kill();
        (void)child->wait();
        return fail(std::move(written.error()));
    }
    child->close_stdin();
    return std::move(*child);
}

void session_window_watcher(std::shared_ptr<HomeState> home, platform::ChildProcess child, std::uint64_t epoch) {
    if (!home->wait_while_open(kSessionWindowCheck)) return;
    bool started = false;
    auto state = child.try_wait();
    if (!state) {
        log::warn(kLog, "could not check the session window: {}", state.error().chain_text());
    } else {
        started = !state->has_value();
    }
    if (started) {
        home->hide_for_running_window(epoch);
        home->wake_window();
    }
    home->session_window_started(started);
    // Until the window ends; the home window's end stops the watch and leaves the window running.
    for (;;) {
        auto ended = child.try_wait();
        if (!ended || ended->has_value()) break;
        if (!home->wait_while_open(kSessionWindowPoll)) return;
    }
    if (home->session_window_ended(started)) {
        home->refresh();
        home->wake_window();
    }
}

}  // namespace quillmarsh::viewer::home
