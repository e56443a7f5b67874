#include "quillmarsh/runtime/panic.hpp"
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>

#include "quillmarsh/common/log.hpp"
#include "runtime_core.hpp"

namespace asio = boost::asio;

namespace quillmarsh::runtime::detail {

namespace {
inline constexpr log::Target kLog{"quillmarsh_runtime"};
}

struct TaskCore::Launch {
    asio::any_io_executor executor;
    asio::cancellation_signal signal;
    RuntimeCore* runtime = nullptr;
    bool unwinding = false;  // counted by the runtime until finish(); under the task's mutex
};

TaskCore::TaskCore() : launch(std::make_unique<Launch>()) {}

const asio::any_io_executor& TaskCore::executor() const { return launch->executor; }
TaskCore::~TaskCore() = default;

void TaskCore::request_abort() {
    if (abort_.exchange(true)) return;
    {
        std::lock_guard lock(mutex);
        if (finished()) return;
        launch->unwinding = true;
        launch->runtime->begin_unwinding();
    }
    // The signal belongs to the task's strand: emit it there, between the task's steps.
    asio::post(launch->executor, [self = shared_from_this()] {
        if (!self->finished()) self->launch->signal.emit(asio::cancellation_type::terminal);
    });
}

void TaskCore::finish() {
    if (error) {
        const Error why = failure();
        // Nobody may ever join a detached task: its failure must still be seen somewhere.
        if (why.kind() != ErrorKind::Cancelled) log::warn(kLog, "{}", why.message());
    }
    std::move_only_function<void()> observer;
    bool unwound = false;
    {
        std::lock_guard lock(mutex);
        unwound = std::exchange(launch->unwinding, false);
        finished_.store(true, std::memory_order_release);
        joiners.wake_all();
        finished_cv_.notify_all();
        observer = std::move(observer_);
    }
    if (unwound) launch->runtime->end_unwinding();
    if (observer) observer();
}

void TaskCore::on_finish(std::move_only_function<void()> observer) {
    {
        std::lock_guard lock(mutex);
        if (!finished()) {
            observer_ = std::move(observer);
            return;
        }
    }
    observer();
}

void TaskCore::wait_finished() {
    std::unique_lock lock(mutex);
    finished_cv_.wait(lock, [this] { return finished(); });
}

Error TaskCore::failure() const {
    if (!error) return Error("task was cancelled", ErrorKind::Cancelled);
    try {
        std::rethrow_exception(error);
    } catch (const boost::system::system_error& e) {
        if (e.code() == asio::error::operation_aborted && abort_requested()) {
            return Error("task was cancelled", ErrorKind::Cancelled);
        }
        return Error(fmt::format("task failed: {}", e.what()));
    } catch (const std::exception& e) {
        return Error(fmt::format("task failed: {}", e.what()));
    } catch (...) {
        return Error("task failed: unknown exception");
    }
}

void report_task_exception(const std::exception_ptr& error, bool aborted) {
    try {
        std::rethrow_exception(error);
    } catch (const boost::system::system_error& e) {
        if (e.code() == asio::error::operation_aborted && aborted) return;
    } catch (...) {
    }
    report_panic(error);
}

void launch(awaitable<void> body, std::shared_ptr<TaskCore> core, RuntimeCore& runtime) {
    auto strand = asio::make_strand(runtime.context);
    core->launch->executor = strand;
    core->launch->runtime = &runtime;
    // Posted, so that the caller goes on first: spawning never runs any of the task inline.
    asio::post(strand, [strand, body = std::move(body), core = std::move(core)]() mutable {
        CurrentTask running(core.get());
        auto slot = core->launch->signal.slot();
        asio::co_spawn(strand, std::move(body),
                       asio::bind_cancellation_slot(slot, [core = std::move(core)](std::exception_ptr) {
                           // Keeps the signal alive until the spawned thread of execution is gone.
                       }));
    });
}

}  // namespace quillmarsh::runtime::detail
