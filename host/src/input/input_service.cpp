#include "input/input_service.hpp"

#include <system_error>
#include <thread>

#include "quillmarsh/records/input_values.hpp"
#include "quillmarsh/runtime/select.hpp"
#include "quillmarsh/runtime/thread.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::host::input {

// Event texts beyond this are dropped before they reach the queue.
inline constexpr std::size_t kMaxEventTextBytes = 1 << 20;

namespace {

bool oversized(const json::Value& event) {
    if (const std::string* text = event.as_string()) return text->size() > kMaxEventTextBytes;
    if (const json::Object* members = event.as_object()) {
        for (const auto& [name, value] : *members) {
            if (oversized(value)) return true;
        }
    }
    return false;
}

}  // namespace

void InputService::submit(json::Value event, std::uint64_t sequence) {
    if (oversized(event)) return;
    const std::uint64_t epoch = epoch_->load();
    auto sent = requests_.try_send(ports::InputEvent{sequence, epoch, std::move(event)});
    if (sent != runtime::TrySend::Full) return;
    const std::uint64_t next = epoch_->fetch_add(1) + 1;
    (void)requests_.try_send(ports::InputLost{next});
}

void InputService::submit(records::InputMessage message) {
    if (!records::input_within_bounds(message)) return;
    const std::uint64_t epoch = epoch_->load();
    auto sent = requests_.try_send(ports::InputEvent{.sequence = 0, .epoch = epoch, .event = {}, .message = std::move(message)});
    if (sent != runtime::TrySend::Full) return;
    const std::uint64_t next = epoch_->fetch_add(1) + 1;
    (void)requests_.try_send(ports::InputLost{next});
}

std::optional<runtime::OneShotReceiver<ports::ProbeTimes>> InputService::request_probe(runtime::Instant taken) {
    std::pair<runtime::OneShotSender<ports::ProbeTimes>, runtime::OneShotReceiver<ports::ProbeTimes>> reply =
        runtime::oneshot<ports::ProbeTimes>();
    auto sender = std::make_shared<runtime::OneShotSender<ports::ProbeTimes>>(std::move(reply.first));
    if (requests_.try_send(ports::InputProbe{epoch_->load(), taken, std::move(sender)}) != runtime::TrySend::Sent) {
        return std::nullopt;
    }
    return std::move(reply.second);
}

void InputService::command() { (void)requests_.try_send(ports::InputCommand{"reset"}); }
void InputService::wake() { (void)requests_.try_send(ports::InputWake{epoch_->load()}); }
void InputService::release_all() { (void)requests_.try_send(ports::InputReleaseAll{epoch_->load()}); }
void InputService::release_held() { (void)requests_.try_send(ports::InputReleaseHeld{epoch_->load()}); }
void InputService::set_motion_value(std::uint64_t value) {
    (void)requests_.try_send(ports::InputMotionValue{epoch_->load(), value});
}

void InputService::refresh_displays() { (void)requests_.try_send(ports::InputRefreshDisplays{epoch_->load()}); }
void InputService::set_capture_target(CaptureMode mode, std::uint32_t display_number) {
    (void)requests_.try_send(ports::InputSetTarget{epoch_->load(), static_cast<std::uint32_t>(mode), display_number});
}

void InputService::end_of_input_reset() {
    epoch_->fetch_add(1);
    wake();
}

runtime::awaitable<void> InputService::request(bool final) {
    // Named locals, not structured bindings or braced temporaries: g++ 12 mishandles those in coroutines.
    std::pair<runtime::OneShotSender<bool>, runtime::OneShotReceiver<bool>> reply = runtime::oneshot<bool>();
    auto sender = std::make_shared<runtime::OneShotSender<bool>>(std::move(reply.first));
    ports::InputRequest call = ports::InputCall{final, std::move(sender)};
    auto queued = co_await requests_.send(std::move(call));
    if (!queued) co_return;
    (void)co_await reply.second.recv();
}

namespace {

inline constexpr auto kTextClipboardLimit = std::chrono::seconds(3);
inline constexpr auto kImageClipboardLimit = std::chrono::seconds(8);
inline constexpr const char* kServiceUnavailable = "Input service unavailable";

// The wait's two arms, told apart by type.
template <class T>
struct Answered {
    std::optional<Result<T>> answer;
};
struct AnswerLate {
    runtime::Elapsed elapsed;
};

// The worker's answer before `deadline`; `timed_out` and `dropped` name the two failures of the wait.
template <class T>
runtime::awaitable<Result<T>> answer_before(runtime::OneShotReceiver<Result<T>>& reply, runtime::Instant deadline,
                                            const char* timed_out, const char* dropped) {
    auto outcome = co_await runtime::select(runtime::as<Answered<T>>(reply.recv()),
                                            runtime::as<AnswerLate>(runtime::sleep_until(deadline)));
    if (std::holds_alternative<AnswerLate>(outcome)) co_return fail(timed_out);
    std::optional<Result<T>>& answer = std::get<Answered<T>>(outcome).answer;
    if (!answer) co_return fail(dropped);
    co_return std::move(*answer);
}

}  // namespace

runtime::awaitable<Result<std::string>> InputService::clipboard_text_call(std::optional<std::string> text, bool paste,
                                                                          bool copy) {
    std::pair<runtime::OneShotSender<Result<std::string>>, runtime::OneShotReceiver<Result<std::string>>> reply =
        runtime::oneshot<Result<std::string>>();
    auto sender = std::make_shared<runtime::OneShotSender<Result<std::string>>>(std::move(reply.first));
    ports::InputRequest request = ports::ClipboardText{.paste = paste, .copy = copy, .text = std::move(text),
                                                       .reply = std::move(sender)};
    if (requests_.try_send(std::move(request)) != runtime::TrySend::Sent) co_return fail(kServiceUnavailable);
    const runtime::Instant deadline = runtime::now() + kTextClipboardLimit;
    Result<std::string> answer = co_await answer_before(reply.second, deadline, "Clipboard timed out", "Clipboard unavailable");
    co_return answer;
}

runtime::awaitable<Result<std::optional<clipboard_image::ClipboardImage>>> InputService::image_request(
    ports::ClipboardImage request) {
    using Answer = Result<std::optional<clipboard_image::ClipboardImage>>;
    std::pair<runtime::OneShotSender<Answer>, runtime::OneShotReceiver<Answer>> reply = runtime::oneshot<Answer>();
    request.reply = std::make_shared<runtime::OneShotSender<Answer>>(std::move(reply.first));
    ports::InputRequest queued = std::move(request);
    if (requests_.try_send(std::move(queued)) != runtime::TrySend::Sent) co_return fail(kServiceUnavailable);
    const runtime::Instant deadline = runtime::now() + kImageClipboardLimit;
    Answer answer = co_await answer_before(reply.second, deadline, "Image clipboard timed out", "Image clipboard unavailable");
    co_return answer;
}

runtime::awaitable<Result<std::optional<clipboard_image::ClipboardImage>>> InputService::read_clipboard_image() {
    return image_request(ports::ClipboardImage{});
}

runtime::awaitable<Result<void>> InputService::clipboard_image_call(clipboard_image::ClipboardImage image,
                                                                    std::optional<ports::ClipboardImageLabel> label,
                                                                    bool paste) {
    ports::ClipboardImage request{.paste = paste, .image = std::move(image), .label = std::move(label)};
    auto answer = co_await image_request(std::move(request));
    if (!answer) co_return std::unexpected(answer.error());
    co_return Result<void>{};
}

ThreadStarter named_thread_starter(std::string name) {
    return [name = std::move(name)](std::function<void()> body) -> Result<void> {
        try {
            runtime::spawn_named_thread(name, std::move(body)).detach();
            return {};
        } catch (const std::system_error& e) {
            return fail(Error(e.code().message()));
        }
    };
}

ports::InputWorker answering_input_worker() {
    return [](runtime::Receiver<ports::InputRequest> requests, std::shared_ptr<std::atomic<std::uint64_t>>,
              ports::ClipboardNoticeCallback, ports::GamepadAttachCallback) {
        while (auto request = requests.blocking_recv()) {
            if (auto* call = std::get_if<ports::InputCall>(&*request); call != nullptr && call->reply) {
                std::move(*call->reply).send(true);
            }
        }
    };
}

Result<std::shared_ptr<InputService>> spawn_input_thread(ports::InputWorker worker, ThreadStarter start) {
    auto [requests_tx, requests_rx] = runtime::bounded<ports::InputRequest>(ports::kInputQueueCapacity);
    auto epoch = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto [notices_tx, notices_rx] = runtime::broadcast<ports::ClipboardNotice>(ports::kClipboardNoticeCapacity);
    auto thread_notices = std::make_shared<runtime::BroadcastSender<ports::ClipboardNotice>>(notices_tx);
    ports::ClipboardNoticeCallback notify = [thread_notices](ports::ClipboardNotice notice) {
        (void)thread_notices->send(std::move(notice));
    };
    auto [gamepads_tx, gamepads_rx] = runtime::broadcast<ports::GamepadAttachResult>(ports::kGamepadResultCapacity);
    auto thread_gamepads = std::make_shared<runtime::BroadcastSender<ports::GamepadAttachResult>>(gamepads_tx);
    ports::GamepadAttachCallback gamepads = [thread_gamepads](ports::GamepadAttachResult result) {
        (void)thread_gamepads->send(std::move(result));
    };
    // The thread's inputs live in a shared slot so that a failed start releases them here.
    auto inputs = std::make_shared<std::optional<runtime::Receiver<ports::InputRequest>>>(std::move(requests_rx));
    auto started = start([inputs, epoch, notify = std::move(notify), gamepads = std::move(gamepads),
                          worker = std::move(worker)]() mutable {
        auto requests = std::move(**inputs);
        inputs->reset();
        worker(std::move(requests), epoch, std::move(notify), std::move(gamepads));
    });
    if (!started) return fail(std::move(started.error()).context("could not start input thread"));
    return std::make_shared<InputService>(std::move(requests_tx), std::move(epoch), std::move(notices_tx),
                                          std::move(gamepads_tx));
}

}  // namespace quillmarsh::host::input
