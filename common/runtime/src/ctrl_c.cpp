#include "quillmarsh/runtime/ctrl_c.hpp"

#include <csignal>
#include <memory>

#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime_core.hpp"

namespace asio = boost::asio;

namespace quillmarsh::runtime {

namespace {

awaitable<void> watch_signals(std::shared_ptr<asio::signal_set> signals, Notify notify) {
    for (;;) {
        co_await signals->async_wait(asio::use_awaitable);
        notify.notify_one();
    }
}

}  // namespace

CtrlC::CtrlC() {
    // The signal set exists before the constructor returns, so no Ctrl-C slips in before it.
    auto signals = std::make_shared<asio::signal_set>(detail::current_runtime_or_die().context, SIGINT);
    watcher_ = spawn(watch_signals(std::move(signals), notify_));
}

CtrlC::~CtrlC() { watcher_.abort(); }

}  // namespace quillmarsh::runtime
