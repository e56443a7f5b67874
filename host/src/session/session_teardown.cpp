#include "session/session_teardown.hpp"

#include "quillmarsh/runtime/blocking.hpp"

namespace quillmarsh::host::session {
namespace {

template <class T, class Operation>
DisplayJobOutcome<T> locked(display::SessionDisplay& display, Operation operation) {
    std::lock_guard lock(display.mutex);
    const std::uint64_t before = display.state.change_counter;
    T result = operation(display.state);
    return {std::move(result), display.state.change_counter != before, display.state.selector};
}

// The restore and the end-of-session command in order, as one blocking job nobody waits for.
runtime::awaitable<void> teardown_job(std::shared_ptr<display::SessionDisplay> display, std::shared_ptr<input::InputService> input) {
    auto job = runtime::blocking([display = std::move(display), input = std::move(input)] {
        restore_display_job(display);
        if (input) input->command();
    });
    try {
        co_await std::move(job);
    } catch (const std::exception&) {
        // The restore reports its own failure.
    }
}

}  // namespace

DisplayJobOutcome<Result<AppliedSize>> match_display_job(std::shared_ptr<display::SessionDisplay> display, std::uint32_t index,
                                                         std::uint32_t width, std::uint32_t height,
                                                         std::uint32_t height_limit) {
    return locked<Result<AppliedSize>>(*display, [&](ports::SessionDisplay& state) {
        return display::match_display_to_viewer(state, index, width, height, height_limit);
    });
}

void restore_display_job(std::shared_ptr<display::SessionDisplay> display) {
    std::lock_guard lock(display->mutex);
    display::restore_session_display(display->state);
}

void drop_host_session(HostSession& session) {
    if (!session.session_ending || session.dropped) return;  // moved from, or dropped already
    session.dropped = true;
    session.session_ending->store(true);
    runtime::spawn(teardown_job(session.session_display, session.input)).detach();
    session.udp_port_claim.reset();
    session.event_loop_task.abort();
}

}  // namespace quillmarsh::host::session
