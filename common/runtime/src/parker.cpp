#include <memory>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime_core.hpp"

namespace asio = boost::asio;

namespace quillmarsh::runtime::detail {

struct CancelHandler {
    Parker* parker;
    void operator()(asio::cancellation_type type) const;
};

void ParkedOp::complete(boost::system::error_code ec) {
    if (core != nullptr && !core->remove_parked(this)) return;
    asio::post(executor, [op = std::unique_ptr<ParkedOp>(this), ec]() mutable {
        op->slot.clear();
        auto handler = std::move(op->handler);
        op.reset();
        std::move(handler)(ec);
    });
}

struct ParkInit {
    Parker* parker;

    template <class Handler>
    void operator()(Handler&& handler) const {
        // Outside our runtime (a coroutine on another io_context) the wait works, untracked.
        RuntimeCore* core = RuntimeCore::current();
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto executor = asio::get_associated_executor(handler);
        std::unique_lock lock(parker->mutex_);
        if (parker->woken_) {
            parker->woken_ = false;
            lock.unlock();
            asio::post(executor, [h = std::move(handler)]() mutable { std::move(h)(boost::system::error_code{}); });
            return;
        }
        auto* op = new ParkedOp;
        op->core = core;
        op->parker = parker;
        op->slot = slot;
        op->executor = executor;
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

void Parker::wake() {
    std::lock_guard lock(mutex_);
    ParkedOp* op = std::exchange(parked_, nullptr);
    if (op == nullptr) {
        woken_ = true;
        return;
    }
    op->complete({});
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
