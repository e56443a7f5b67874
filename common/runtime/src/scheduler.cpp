#include <cstdio>
#include <cstdlib>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "quillmarsh/runtime/blocking.hpp"
#include "quillmarsh/runtime/clock.hpp"
#include "quillmarsh/runtime/thread.hpp"
#include "runtime_core.hpp"

namespace quillmarsh::runtime {

namespace detail {

namespace {
thread_local RuntimeCore* current_core = nullptr;
}

CurrentRuntime::CurrentRuntime(RuntimeCore* core) : previous_(current_core) { current_core = core; }
CurrentRuntime::~CurrentRuntime() { current_core = previous_; }

RuntimeCore* RuntimeCore::current() { return current_core; }

RuntimeCore::RuntimeCore(RuntimeOptions options)
    : blocking(options.max_blocking_threads, options.blocking_keep_alive),
      options_(options),
      work_(context.get_executor()) {
    for (unsigned i = 0; i < options.worker_threads; ++i) {
        workers_.push_back(spawn_named_thread("worker", [this] {
            CurrentRuntime current(this);
            context.run();
        }));
    }
}

RuntimeCore::~RuntimeCore() {
    finish_unwinding();
    work_.reset();
    context.stop();
    for (auto& worker : workers_) worker.join();
    blocking.shutdown();
    // Tasks parked forever hold their own frames; destroying their completions frees them.
    ParkedOp* ops = nullptr;
    {
        std::lock_guard lock(parked_mutex_);
        closed_ = true;
        ops = std::exchange(parked_head_, nullptr);
    }
    while (ops != nullptr) {
        ParkedOp* op = ops;
        ops = op->next;
        {
            std::lock_guard lock(op->parker->mutex_);
            if (op->parker->parked_ == op) op->parker->parked_ = nullptr;
        }
        op->slot.clear();
        delete op;
    }
    // An op claimed just before the close may still be resuming on another thread, holding a copy of
    // its executor: the context must outlive that copy.
    {
        std::unique_lock lock(parked_mutex_);
        resumes_done_.wait(lock, [this] { return resuming_ == 0; });
    }
    // The context's destructor now destroys every queued handler and with them the last frames.
}

void RuntimeCore::begin_unwinding() {
    std::lock_guard lock(unwinding_mutex_);
    ++unwinding_;
}

void RuntimeCore::end_unwinding() {
    std::lock_guard lock(unwinding_mutex_);
    if (--unwinding_ == 0) unwound_.notify_all();
}

void RuntimeCore::finish_unwinding() {
    // A task stuck in a wait that ignores cancellation must not hold the process.
    constexpr auto kUnwindLimit = std::chrono::seconds(2);
    const auto deadline = std::chrono::steady_clock::now() + kUnwindLimit;
    if (!workers_.empty()) {
        std::unique_lock lock(unwinding_mutex_);
        unwound_.wait_until(lock, deadline, [this] { return unwinding_ == 0; });
        return;
    }
    CurrentRuntime current(this);
    const auto unwound = [this] {
        std::lock_guard lock(unwinding_mutex_);
        return unwinding_ == 0;
    };
    while (!unwound() && std::chrono::steady_clock::now() < deadline) {
        context.run_one_for(std::chrono::milliseconds(10));
    }
}

void RuntimeCore::add_parked(ParkedOp* op) {
    std::lock_guard lock(parked_mutex_);
    op->prev = nullptr;
    op->next = parked_head_;
    if (parked_head_ != nullptr) parked_head_->prev = op;
    parked_head_ = op;
}

bool RuntimeCore::remove_parked(ParkedOp* op) {
    std::lock_guard lock(parked_mutex_);
    if (closed_) return false;
    (op->prev ? op->prev->next : parked_head_) = op->next;
    if (op->next != nullptr) op->next->prev = op->prev;
    op->prev = op->next = nullptr;
    ++resuming_;
    return true;
}

void RuntimeCore::resumed() {
    std::lock_guard lock(parked_mutex_);
    if (--resuming_ == 0) resumes_done_.notify_all();
}

void RuntimeCore::drive_until(TaskCore& main) {
    if (!workers_.empty()) {
        main.wait_finished();
        return;
    }
    CurrentRuntime current(this);
    const auto done = [&] { return main.finished(); };
    while (!done()) {
        VirtualClock* clock = virtual_clock();
        if (clock == nullptr || !clock->auto_advance()) {
            context.run_one();
            continue;
        }
        // Idle means: no blocking job in flight (read first), then nothing ready to run.
        const bool jobs = blocking.active() > 0;
        if (context.poll() > 0 || done()) continue;
        if (jobs) {
            context.run_one_for(std::chrono::milliseconds(1));
        } else if (!clock->advance_to_next_timer()) {
            context.run_one_for(std::chrono::milliseconds(10));
        }
    }
}

RuntimeCore& current_runtime_or_die() {
    RuntimeCore* core = RuntimeCore::current();
    if (core == nullptr) {
        std::fputs("quillmarsh runtime: spawn called outside the runtime's threads\n", stderr);
        std::abort();
    }
    return *core;
}

}  // namespace detail

awaitable<void> yield_now() {
    co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
}

Runtime::Runtime(RuntimeOptions options) : core_(std::make_unique<detail::RuntimeCore>(options)) {}

Runtime::~Runtime() = default;

void Runtime::drive(detail::TaskCore& main) {
    if (core_->context.get_executor().running_in_this_thread()) {
        throw std::logic_error("block_on called from inside the runtime");
    }
    core_->drive_until(main);
}

}  // namespace quillmarsh::runtime

namespace quillmarsh::runtime::detail {

void submit_blocking(std::move_only_function<void()> job) {
    RuntimeCore* core = RuntimeCore::current();
    if (core == nullptr) {
        std::fputs("quillmarsh runtime: a blocking job was started outside the runtime's threads\n", stderr);
        std::abort();
    }
    core->blocking.submit(std::move(job));
}

}  // namespace quillmarsh::runtime::detail
