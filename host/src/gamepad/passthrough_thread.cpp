#include "gamepad/passthrough_thread.hpp"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "gamepad/bus_opener.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/thread.hpp"

namespace quillmarsh::host::gamepad {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::gamepad"};

// Sending never blocks; the thread waits with a deadline.
class CommandQueue {
public:
    void push(PadCommand command) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return;
            items_.push_back(std::move(command));
        }
        ready_.notify_one();
    }
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_one();
    }
    // The next command, waiting at most until `deadline` (none: no limit); nullopt at the deadline
    // or once closed and drained.
    std::optional<PadCommand> next(std::optional<Clock::time_point> deadline) {
        std::unique_lock lock(mutex_);
        const auto waiting = [&] { return !items_.empty() || closed_; };
        if (deadline) {
            ready_.wait_until(lock, *deadline, waiting);
        } else {
            ready_.wait(lock, waiting);
        }
        if (items_.empty()) return std::nullopt;
        PadCommand command = std::move(items_.front());
        items_.pop_front();
        return command;
    }
    std::optional<PadCommand> try_next() {
        std::lock_guard lock(mutex_);
        if (items_.empty()) return std::nullopt;
        PadCommand command = std::move(items_.front());
        items_.pop_front();
        return command;
    }
    bool finished() {
        std::lock_guard lock(mutex_);
        return closed_ && items_.empty();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<PadCommand> items_;
    bool closed_ = false;
};

void gamepad_passthrough_thread(PassthroughState& state, CommandQueue& commands) {
    while (true) {
        state.serve(Clock::now());
        std::optional<PadCommand> command = commands.next(state.next_due());
        if (!command) {
            if (commands.finished()) break;
            continue;
        }
        state.apply(*command, Clock::now());
        while (auto more = commands.try_next()) state.apply(*more, Clock::now());
    }
    state.end_all();
}

// The passthrough's end of the link: dropping it closes the queue and so ends the thread.
struct ThreadLink {
    std::function<PassthroughPorts()> ports;
    std::shared_ptr<CommandQueue> queue;

    ~ThreadLink() {
        if (queue) queue->close();
    }

    void send(PadCommand command) {
        const bool starts_nothing =
            std::holds_alternative<command::Retry>(command) || std::holds_alternative<command::End>(command);
        if (!queue && starts_nothing) return;
        if (!queue && !start()) return;
        queue->push(std::move(command));
    }

    bool start() {
        auto started = std::make_shared<CommandQueue>();
        try {
            runtime::spawn_named_thread("gamepads", [started, state = PassthroughState(ports())]() mutable {
                gamepad_passthrough_thread(state, *started);
            }).detach();
        } catch (const std::system_error& e) {
            log::warn(kLog, "gamepad passthrough unavailable: {}", e.code().message());
            return false;
        }
        queue = std::move(started);
        return true;
    }
};

}  // namespace

PassthroughPorts system_passthrough_ports(AttachCallback on_event) {
    return PassthroughPorts{
        .opener = open_controller_bus,
        .on_event = std::move(on_event),
        .clock = [] { return Clock::now(); },
        .sleep = [](Clock::duration pause) { std::this_thread::sleep_for(pause); },
    };
}

PadCommandSink passthrough_thread_sink(std::function<PassthroughPorts()> ports) {
    auto link = std::make_shared<ThreadLink>();
    link->ports = std::move(ports);
    return [link](PadCommand command) { link->send(std::move(command)); };
}

}  // namespace quillmarsh::host::gamepad
