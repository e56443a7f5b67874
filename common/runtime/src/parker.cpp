#include <memory>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "runtime_core.hpp"

namespace asio = boost::asio;

namespace quillmarsh::runtime::detail {

struct CancelHandler {
    Parker* parker;
    void operator()(asio::cancellation_type type) const;
};

namespace {

thread_local TaskCore* current_task = nullptr;

// Resumes a parked task on its executor. A task aborted meanwhile resumes with operation_aborted
// instead, so that it does nothing more after the abort, even when it had been woken already.
template <class Handler>
void resume(const asio::any_io_executor& executor, asio::cancellation_slot slot, std::shared_ptr<TaskCore> task,
            Handler handler, boost::system::error_code ec) {
    // A continuation: run it on the waking thread next, if that is a worker, rather than wake another.
    const auto target = asio::prefer(executor, asio::execution::relationship.continuation);
    asio::post(target, [slot, task = std::move(task), handler = std::move(handler), ec]() mutable {
        slot.clear();  // here, on the task's executor, where cancellation is emitted too
        CurrentTask running(task.get());
        if (task && task->abort_requested()) ec = asio::error::operation_aborted;
        std::move(handler)(ec);
    });
}

}  // namespace

CurrentTask::CurrentTask(TaskCore* task) : previous_(current_task) { current_task = task; }
CurrentTask::~CurrentTask() { current_task = previous_; }
TaskCore* CurrentTask::get() { return current_task; }

TaskCore* CurrentTask::running_on(const asio::any_io_executor& executor) {
    TaskCore* task = current_task;
    return task != nullptr && task->executor() == executor ? task : nullptr;
}

bool abort_pending() noexcept {
    TaskCore* task = current_task;
    return task != nullptr && task->abort_requested();
}

awaitable<void> confirm_abort() {
    TaskCore* task = CurrentTask::running_on(co_await asio::this_coro::executor);
    if (task != nullptr && task->abort_requested()) throw boost::system::system_error(asio::error::operation_aborted);
}

void ParkedOp::complete(boost::system::error_code ec) {
    if (claim()) resume_claimed(ec);
}

bool ParkedOp::claim() { return core == nullptr || core->remove_parked(this); }

void ParkedOp::resume_claimed(boost::system::error_code ec) {
    RuntimeCore* owner = core;
    {
        std::unique_ptr<ParkedOp> op(this);
        resume(executor, slot, std::move(task), std::move(handler), ec);
    }
    if (owner != nullptr) owner->resumed();
}

struct ParkInit {
    Parker* parker;

    template <class Handler>
    void operator()(Handler&& handler) const {
        // Outside our runtime (a coroutine on another io_context) the wait works, untracked.
        RuntimeCore* core = RuntimeCore::current();
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto executor = asio::get_associated_executor(handler);
        TaskCore* running = CurrentTask::running_on(executor);
        std::shared_ptr<TaskCore> task = running != nullptr ? running->shared_from_this() : nullptr;
        std::unique_lock lock(parker->mutex_);
        if (parker->woken_) {
            parker->woken_ = false;
            lock.unlock();
            resume(executor, {}, std::move(task), std::move(handler), {});
            return;
        }
        auto* op = new ParkedOp;
        op->core = core;
        op->parker = parker;
        op->slot = slot;
        op->executor = executor;
        op->task = std::move(task);
        op->handler = std::move(handler);
        parker->parked_ = op;
        if (core != nullptr) core->add_parked(op);
        if (slot.is_connected()) slot.template emplace<CancelHandler>(parker);
    }
};

void CancelHandler::operator()(asio::cancellation_type type) const {
    if ((type & (asio::cancellation_type::terminal | asio::cancellation_type::partial |
                 asio::cancellation_type::total)) == asio::cancellation_type::none) {
        return;
    }
    std::lock_guard lock(parker->mutex_);
    ParkedOp* op = std::exchange(parker->parked_, nullptr);
    if (op != nullptr) op->complete(asio::error::operation_aborted);
}

Parker::~Parker() = default;

// A waker on another thread (the timer thread, a sender) must be done with the parker before the
// task resumes: the resumed task may finish at once and free the parker with its frame.
void Parker::wake() {
    ParkedOp* op = nullptr;
    {
        std::lock_guard lock(mutex_);
        op = std::exchange(parked_, nullptr);
        if (op == nullptr) {
            woken_ = true;
            return;
        }
        if (!op->claim()) return;
    }
    op->resume_claimed({});
}

bool Parker::take_wake() {
    std::lock_guard lock(mutex_);
    return std::exchange(woken_, false);
}

awaitable<void> Parker::park() {
    return asio::async_initiate<const asio::use_awaitable_t<>, void(boost::system::error_code)>(ParkInit{this},
                                                                                                asio::use_awaitable);
}

}  // namespace quillmarsh::runtime::detail
