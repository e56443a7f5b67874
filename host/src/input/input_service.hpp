#pragma once

// The input thread and the handle through which the agent and its sessions reach it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "input/input_worker.hpp"
#include "ports/input.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/runtime/broadcast.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::host::input {

class InputService {
public:
    InputService(runtime::Sender<ports::InputRequest> requests, std::shared_ptr<std::atomic<std::uint64_t>> epoch,
                 runtime::BroadcastSender<ports::ClipboardNotice> notices,
                 runtime::BroadcastSender<ports::GamepadAttachResult> gamepads =
                     runtime::broadcast<ports::GamepadAttachResult>(ports::kGamepadResultCapacity).first)
        : requests_(std::move(requests)), epoch_(std::move(epoch)), notices_(std::move(notices)),
          gamepads_(std::move(gamepads)) {}

    // Offers one viewer event without waiting; a full queue loses it and starts a new epoch.
    void submit(json::Value event, std::uint64_t sequence);
    // The same for an event already read; one beyond the field limits is dropped.
    void submit(records::InputMessage message);
    // Queues a timing probe taken at `taken`; none when it could not be queued.
    std::optional<runtime::OneShotReceiver<ports::ProbeTimes>> request_probe(runtime::Instant taken);
    // Hands one call to the input thread and completes once it answered (or is gone).
    runtime::awaitable<void> request(bool final);
    // Lets go of held input and re-reads the screen geometry; dropped when the queue is full.
    void command();
    // Requests queued without waiting; a full queue or a gone worker drops them.
    void wake();
    void release_all();
    void release_held();
    void set_motion_value(std::uint64_t value);
    // The stream's capture changed: the worker re-reads the screen geometry.
    void refresh_displays();
    // The display the stream shows; the worker keeps it and re-reads the screen geometry.
    void set_capture_target(CaptureMode mode, std::uint32_t display_number);
    // Starts a new input generation and wakes the worker, which then lets go of everything.
    void end_of_input_reset();
    // The exchange's clipboard work, done by the input thread: a text read, copy or write within 3 s.
    runtime::awaitable<Result<std::string>> clipboard_text_call(std::optional<std::string> text, bool paste, bool copy);
    // A picture read or write within 8 s; a read answers none without a picture.
    runtime::awaitable<Result<std::optional<clipboard_image::ClipboardImage>>> read_clipboard_image();
    runtime::awaitable<Result<void>> clipboard_image_call(clipboard_image::ClipboardImage image,
                                                          std::optional<ports::ClipboardImageLabel> label, bool paste);
    // Every controller result published after the subscription; a slow subscriber is told what it lost.
    runtime::BroadcastReceiver<ports::GamepadAttachResult> subscribe_gamepads() const { return gamepads_.subscribe(); }
    void publish_gamepad(ports::GamepadAttachResult result) const { (void)gamepads_.send(std::move(result)); }
    std::uint64_t epoch() const { return epoch_->load(); }

private:
    runtime::awaitable<Result<std::optional<clipboard_image::ClipboardImage>>> image_request(ports::ClipboardImage request);

    runtime::Sender<ports::InputRequest> requests_;
    std::shared_ptr<std::atomic<std::uint64_t>> epoch_;
    runtime::BroadcastSender<ports::ClipboardNotice> notices_;
    runtime::BroadcastSender<ports::GamepadAttachResult> gamepads_;
};

// How threads are started; tests replace it to see a failed start.
using ThreadStarter = std::function<Result<void>(std::function<void()> body)>;
ThreadStarter named_thread_starter(std::string name);

// Answers calls and drops everything else: for tests that need no injection.
ports::InputWorker answering_input_worker();

// Starts the thread "input" with `worker`; "could not start input thread: {}" when it cannot start.
Result<std::shared_ptr<InputService>> spawn_input_thread(ports::InputWorker worker = injecting_input_worker(),
                                                         ThreadStarter start = named_thread_starter("input"));

}  // namespace quillmarsh::host::input
