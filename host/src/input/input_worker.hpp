#pragma once

// The input worker: handles one queued request at a time, in order, on the thread "input".

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "gamepad/gamepad_passthrough.hpp"
#include "input/clipboard_requests.hpp"
#include "input/injection.hpp"
#include "ports/input.hpp"

namespace quillmarsh::host::input {

// Consecutive pointer events merged into one, at most, besides the first.
inline constexpr int kMaxMergedMoves = 256;
// The longest an idle worker waits while controller timers are armed.
inline constexpr std::chrono::seconds kIdleTimerWait{1};

class InputWorkerCore {
public:
    InputWorkerCore(Injection injection, gamepad::GamepadPassthrough pads,
                    std::shared_ptr<std::atomic<std::uint64_t>> generation)
        : injection_(std::move(injection)), pads_(std::move(pads)), generation_(std::move(generation)) {}

    // Handles one request; false once the worker must end (the final call).
    bool handle(ports::InputRequest request, Clock::time_point now);
    // Lets go of everything, as at the end of the thread.
    void shut_down();
    // An event already read from its value; `handle` reads InputEvent values itself.
    void handle_event(std::uint64_t generation, const records::InputMessage& message, Clock::time_point now);
    double last_inject_ms() const { return last_inject_ms_; }
    bool timers_armed() const { return pads_.timers_armed(); }
    // The controller timers after a second without requests.
    void run_idle_timers(Clock::time_point now);
    // Without one, clipboard requests are dropped and their callers hear that the clipboard is unavailable.
    void set_clipboard(WorkerClipboard clipboard) { clipboard_ = std::move(clipboard); }

private:
    void check_generation(Clock::time_point now);
    void handle_pad(const records::input::Gamepad& pad, Clock::time_point now);
    // The controller timers, at most once a second, after a request.
    void run_timers(Clock::time_point now);

    Injection injection_;
    WorkerClipboard clipboard_;
    gamepad::GamepadPassthrough pads_;
    std::optional<Clock::time_point> timers_ran_;
    std::shared_ptr<std::atomic<std::uint64_t>> generation_;
    std::uint64_t seen_generation_ = 0;
    double last_inject_ms_ = 0;
};

// Folds `next` into `current` when both are moves (`mm`) or both relative motions (`mr`) with finite sums.
bool merge_pointer_event(records::InputMessage& current, const records::InputMessage& next);
std::optional<records::InputMessage> read_event(const ports::InputEvent& event);

// The thread body: real injection unless QUILLMARSH_DISABLE_INPUT is set, then every request is dropped.
ports::InputWorker injecting_input_worker();
// Takes requests from `requests` until it closes or the final call, merging runs of pointer moves.
void run_input_worker(InputWorkerCore& core, runtime::Receiver<ports::InputRequest>& requests);

}  // namespace quillmarsh::host::input
