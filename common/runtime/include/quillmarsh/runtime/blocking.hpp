#pragma once

// Blocking jobs: run on the runtime's blocking pool (at most 512 threads), awaited by a task.
//
//   std::vector<Monitor> monitors = co_await blocking([] { return enumerate_monitors(); });
//
// An exception of the job is rethrown in the task. An aborted task stops waiting; the job itself
// runs to its end (a blocking call cannot be interrupted) and its result is dropped.

#include <exception>
#include <functional>
#include <stop_token>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "quillmarsh/runtime/panic.hpp"
#include "quillmarsh/runtime/oneshot.hpp"

namespace quillmarsh::runtime {

namespace detail {

// Queues a job on the pool of the runtime running the calling code.
void submit_blocking(std::move_only_function<void()> job);

template <class R>
struct BlockingOutcome {
    std::optional<Stored<R>> value;
    std::exception_ptr error;
};

}  // namespace detail

template <class F>
awaitable<std::invoke_result_t<F&>> blocking(F job) {
    using R = std::invoke_result_t<F&>;
    auto [tx, rx] = oneshot<detail::BlockingOutcome<R>>();
    detail::submit_blocking([job = std::move(job), tx = std::move(tx)]() mutable {
        detail::BlockingOutcome<R> outcome;
        try {
            if constexpr (std::is_void_v<R>) {
                job();
                outcome.value.emplace();
            } else {
                outcome.value.emplace(job());
            }
        } catch (...) {
            outcome.error = std::current_exception();
            report_panic(outcome.error);
        }
        std::move(tx).send(std::move(outcome));
    });
    auto outcome = co_await rx.recv();
    if (!outcome) throw std::runtime_error("the blocking job was dropped at shutdown");
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<R>) co_return std::move(*outcome->value);
}

namespace detail {

struct RequestStopOnExit {
    std::stop_source source;
    ~RequestStopOnExit() { source.request_stop(); }
};

}  // namespace detail

// A blocking job that can end early: it is given a stop token, which is requested as soon as the
// awaiting task stops waiting (it is aborted, or it has its result), so that a long call that
// watches the token returns soon after an abort instead of holding the pool at shutdown.
template <class F>
awaitable<std::invoke_result_t<F&, std::stop_token>> cancellable_blocking(F job) {
    detail::RequestStopOnExit stop;
    auto waiting = blocking([job = std::move(job), token = stop.source.get_token()]() mutable { return job(token); });
    co_return co_await std::move(waiting);
}

}  // namespace quillmarsh::runtime
