#include "support/recording_input_worker.hpp"

#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "quillmarsh/records/control_values.hpp"
#include "quillmarsh/runtime/clock.hpp"

namespace quillmarsh::host::testing {

struct RecordingInputWorker::State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> kinds;
    std::vector<records::InputMessage> events;
    std::chrono::milliseconds probe_delay{0};
};

RecordingInputWorker::RecordingInputWorker() : state_(std::make_shared<State>()) {}

std::string RecordingInputWorker::kind_of(const ports::InputRequest& request) {
    static constexpr std::array<const char*, 9> names{"event", "lost",         "command",      "call", "wake",
                                                      "release all", "release held", "motion value", "probe"};
    return names.at(request.index());
}

ports::InputWorker RecordingInputWorker::worker() const {
    auto state = state_;
    return [state](runtime::Receiver<ports::InputRequest> requests, std::shared_ptr<std::atomic<std::uint64_t>>,
                   ports::ClipboardNoticeCallback, ports::GamepadAttachCallback) {
        while (auto request = requests.blocking_recv()) {
            std::chrono::milliseconds delay{0};
            {
                std::lock_guard lock(state->mutex);
                state->kinds.push_back(kind_of(*request));
                if (auto* event = std::get_if<ports::InputEvent>(&*request); event && event->message) {
                    state->events.push_back(*event->message);
                }
                delay = state->probe_delay;
            }
            state->changed.notify_all();
            if (auto* call = std::get_if<ports::InputCall>(&*request); call && call->reply) {
                std::move(*call->reply).send(true);
            } else if (auto* probe = std::get_if<ports::InputProbe>(&*request); probe && probe->reply) {
                const double queue_ms = records::elapsed_ms(probe->taken, runtime::now());
                std::this_thread::sleep_for(delay);
                std::move(*probe->reply).send(ports::ProbeTimes{queue_ms, 0.25});
            }
        }
    };
}

void RecordingInputWorker::set_probe_delay(std::chrono::milliseconds delay) const {
    std::lock_guard lock(state_->mutex);
    state_->probe_delay = delay;
}

std::vector<std::string> RecordingInputWorker::kinds() const {
    std::lock_guard lock(state_->mutex);
    return state_->kinds;
}

std::vector<records::InputMessage> RecordingInputWorker::events() const {
    std::lock_guard lock(state_->mutex);
    return state_->events;
}

bool RecordingInputWorker::wait_for(const std::function<bool(const std::vector<records::InputMessage>&)>& done,
                                    std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, limit, [&] { return done(state_->events); });
}

}  // namespace quillmarsh::host::testing
