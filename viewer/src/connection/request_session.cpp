#include "connection/request_session.hpp"

#include "connection/connection_error_text.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/blocking.hpp"

namespace quillmarsh::viewer::connection {
namespace {

constexpr log::Target kLog{"quillmarsh_client::connection"};

Result<grant::SessionGrant> grant_job(std::shared_ptr<SessionHandle> handle) {
    try {
        return handle->next_session_grant();
    } catch (const std::exception& e) {
        return fail(Error(e.what()).context("Could not request a new session"));
    }
}

void report_failure(const ConnectionTask& task, const Error& error) {
    const std::string text = connection_error_text(error);
    log::warn(kLog, "could not start the session: {}", text);
    if (task.sink->current()) task.window_sink->report_unreachable(text);
}

}  // namespace

runtime::awaitable<void> request_session(ConnectionTask task) {
    auto granting = runtime::blocking([handle = task.handle] { return grant_job(handle); });
    auto granted = co_await std::move(granting);
    if (!granted) co_return report_failure(task, granted.error());
    if (!task.sink->current()) co_return;
    auto connecting = session::connect_session(std::move(*granted), task.options, task.sink, task.network);
    auto started = co_await std::move(connecting);
    if (!started) co_return report_failure(task, started.error());
    if (task.sink->current()) {
        task.handle->attach(std::move(*started), task.started_settings, task.attempt);
    } else {
        shut_down(*started);
    }
}

}  // namespace quillmarsh::viewer::connection
