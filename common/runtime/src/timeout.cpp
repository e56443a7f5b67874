#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include "quillmarsh/runtime/time.hpp"

namespace asio = boost::asio;

namespace quillmarsh::runtime::detail {

namespace {

awaitable<void> wait_until(Instant deadline) { co_await sleep_until(deadline); }

}  // namespace

awaitable<bool> finish_before(awaitable<void> work, Instant deadline) {
    auto executor = co_await asio::this_coro::executor;
    auto [order, work_error, timer_error] =
        co_await asio::experimental::make_parallel_group(asio::co_spawn(executor, std::move(work), asio::deferred),
                                                         asio::co_spawn(executor, wait_until(deadline), asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::deferred);
    (void)work_error;
    (void)timer_error;
    // An abort of the awaiting task stopped both: report the abort, not a time-out.
    auto cancellation = co_await asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != asio::cancellation_type::none) {
        throw boost::system::system_error(asio::error::operation_aborted);
    }
    co_return order[0] == 0;
}

}  // namespace quillmarsh::runtime::detail
