#pragma once

// A HomeState with faked account calls, a recording notifier and captured log lines.

#include <mutex>
#include <string>
#include <vector>

#include "home/home_state.hpp"
#include "quillmarsh/common/log.hpp"

namespace quillmarsh::viewer::home::testing {

struct Recorder {
    // Keeps the process's log as it was and puts it back when the recorder goes; make_home's line sink
    // stands in for it meanwhile.
    log::Capture log_guard{log::Filter(log::Level::Info)};
    std::mutex mutex;
    std::vector<HomeView> views;
    std::vector<std::string> log;
    int wakes = 0;

    std::vector<HomeView> take_views() {
        std::lock_guard lock(mutex);
        return std::exchange(views, {});
    }
    int woken() {
        std::lock_guard lock(mutex);
        return wakes;
    }
    bool logged(std::string_view text) {
        std::lock_guard lock(mutex);
        for (const auto& line : log) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
};

inline signal::Computer computer(std::string id, bool online) {
    return signal::Computer{.id = std::move(id), .name = "Den", .platform = "windows", .online = online};
}

// Calls that answer like a signed-in account with no computers until a test changes them.
inline HomeCalls quiet_calls() {
    return HomeCalls{
        .load_token = [] { return std::optional<std::string>("qmapp_t"); },
        .fetch_computers = [](std::string_view) -> signal::ApiResult<signal::Overview> { return signal::Overview{}; },
        .request_grant = [](std::string_view, std::string_view) -> signal::ApiResult<grant::SessionGrant> {
            return std::unexpected(signal::api_error::Network{});
        },
        .sign_out = [] {},
        .begin_sign_in = [] { return Result<std::string>("https://site/app/sign-in?x"); },
        .sign_in_pending = [] { return false; },
        .clear_pending_sign_in = [] {},
        .spawn_session_window = [](std::string_view) -> Result<platform::ChildProcess> { return fail("no window here"); },
    };
}

inline std::shared_ptr<HomeState> make_home(runtime::Runtime& runtime, Recorder& recorder, HomeCalls calls,
                                            bool signing_in = false) {
    log::install(log::Filter(log::Level::Info), log::line_sink(
                                                    [&recorder](std::string_view line) {
                                                        std::lock_guard lock(recorder.mutex);
                                                        recorder.log.emplace_back(line);
                                                    },
                                                    false));
    return HomeState::create(runtime, std::move(calls),
                             {.notify_view =
                                  [&recorder](HomeView view) {
                                      std::lock_guard lock(recorder.mutex);
                                      recorder.views.push_back(std::move(view));
                                  },
                              .wake_window =
                                  [&recorder] {
                                      std::lock_guard lock(recorder.mutex);
                                      ++recorder.wakes;
                                  },
                              .site = "https://quillmarsh.app",
                              .signing_in = signing_in});
}

}  // namespace quillmarsh::viewer::home::testing
