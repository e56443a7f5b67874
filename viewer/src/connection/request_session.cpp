#include "connection/request_session.hpp"

#include <exception>

#include "connection/attempt_sink.hpp"
#include "connection/connection_error_text.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/blocking.hpp"

namespace quillmarsh::viewer::connection {
namespace {

constexpr log::Target kLog{"quillmarsh_client::connection"};

bool current(const ConnectionTask& task) { return task.handle.generation() == task.attempt && !task.handle.closing(); }

Result<ports::SessionGrant> grant_job(ports::SessionHandle& handle) {
    try {
        return handle.take_connect_target();
    } catch (const std::exception& e) {
        return fail(Error(e.what()).context("Could not request a new session"));
    }
}

void report_failure(const ConnectionTask& task, const Error& error) {
    const std::string text = connection_error_text(error);
    log::warn(kLog, "could not start the session: {}", text);
    if (current(task)) task.window_sink->report_unreachable(text);
}

}  // namespace

runtime::awaitable<void> request_session(ConnectionTask task) {
    auto granting = runtime::blocking([&handle = task.handle] { return grant_job(handle); });
    auto granted = co_await std::move(granting);
    if (!granted) co_return report_failure(task, granted.error());
    // A disconnect or a newer attempt meanwhile: no signalling, tunnel or peer connection for this one.
    if (!current(task)) co_return;
    auto sink = std::make_shared<AttemptSink>(task.handle, task.window_sink, task.attempt);
    auto connecting = task.connect(*granted, task.options, sink);
    auto session = co_await std::move(connecting);
    if (!session) co_return report_failure(task, session.error());
    std::shared_ptr<ports::Session> running = std::move(*session);
    if (!current(task)) {
        running->close_exchange();
        running->stop();
        co_return;
    }
    task.handle.attach(std::move(running), task.started, task.attempt);
}

}  // namespace quillmarsh::viewer::connection
