#include "win/window/access_unit_channel.hpp"

namespace quillmarsh::viewer::window {

bool AccessUnitChannel::send(ports::AccessUnit unit) {
    {
        std::lock_guard guard(lock_);
        if (closed_) return false;
        units_.push_back(std::move(unit));
    }
    ready_.notify_one();
    return true;
}

void AccessUnitChannel::close() {
    {
        std::lock_guard guard(lock_);
        closed_ = true;
        units_.clear();
    }
    ready_.notify_all();
}

AccessUnitChannel::Received AccessUnitChannel::receive_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock guard(lock_);
    ready_.wait_until(guard, deadline, [&] { return closed_ || !units_.empty(); });
    Received out;
    out.closed = closed_;
    if (closed_) return out;
    out.batch.assign(std::make_move_iterator(units_.begin()), std::make_move_iterator(units_.end()));
    units_.clear();
    return out;
}

}  // namespace quillmarsh::viewer::window
