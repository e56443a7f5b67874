#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "frame_grabber.hpp"

namespace quillmarsh::platform::screen_capture {

namespace {

struct ThreadState {
    std::atomic<bool> halt{false};
    std::atomic<bool> finished{false};
    int wake_fd = -1;
    std::mutex mutex;
    Result<void> result;
    ~ThreadState() {
        if (wake_fd >= 0) ::close(wake_fd);
    }
};

Result<void> run_frames(FrameGrabber& grabber, const FrameHandler& handler, const d3d11::DevicePair& gpu,
                        ThreadState& state, std::chrono::nanoseconds interval) {
    using Steady = std::chrono::steady_clock;
    auto not_before = Steady::now();
    while (!state.halt.load()) {
        auto next = grabber.next(state.wake_fd, not_before);
        if (!next) return fail(std::move(next.error()));
        if (std::holds_alternative<ScreenClosed>(*next)) return {};
        const auto* grabbed = std::get_if<Grabbed>(&*next);
        if (grabbed == nullptr) continue;
        not_before = Steady::now() + std::chrono::duration_cast<Steady::duration>(interval);
        bool halt = false;
        if (auto handled = handler(Frame{*grabbed->texture, gpu, grabbed->system_relative_time}, halt); !handled) {
            return handled;
        }
        if (halt) return {};
    }
    return {};
}

void capture_body(std::shared_ptr<ThreadState> state, CaptureSettings settings,
                  std::function<FrameHandler(const d3d11::DevicePair&)> make_handler,
                  std::shared_ptr<std::promise<Result<void>>> started) {
    pthread_setname_np(pthread_self(), "capture-display");
    auto finish = [&](Result<void> result) {
        std::lock_guard lock(state->mutex);
        state->result = std::move(result);
        state->finished.store(true);
    };
    auto gpu = d3d11::create_device();
    if (!gpu) {
        started->set_value(fail(std::move(gpu.error())));
        return finish({});
    }
    FrameHandler handler = make_handler(*gpu);
    auto simulated = open_simulated_grabber(settings);
    auto grabber = simulated ? std::move(*simulated) : open_x_grabber(settings);
    if (!grabber) {
        started->set_value(fail(std::move(grabber.error())));
        return finish({});
    }
    started->set_value({});
    finish(run_frames(**grabber, handler, *gpu, *state, settings.min_update_interval));
}

class RunningCapture final : public CaptureThread {
public:
    RunningCapture(std::thread thread, std::shared_ptr<ThreadState> state)
        : thread_(std::move(thread)), state_(std::move(state)) {}
    ~RunningCapture() override {
        if (thread_.joinable()) (void)stop();
    }

    bool finished() const override { return state_->finished.load(); }

    Result<void> stop() override {
        state_->halt.store(true);
        const std::uint64_t one = 1;
        (void)!::write(state_->wake_fd, &one, sizeof one);
        if (thread_.joinable()) thread_.join();
        std::lock_guard lock(state_->mutex);
        return state_->result;
    }

private:
    std::thread thread_;
    std::shared_ptr<ThreadState> state_;
};

}  // namespace

Result<std::unique_ptr<CaptureThread>> start_capture_thread(
    CaptureSettings settings, std::function<FrameHandler(const d3d11::DevicePair&)> make_handler,
    std::chrono::milliseconds start_limit) {
    auto state = std::make_shared<ThreadState>();
    state->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->wake_fd < 0) return fail(Error::from_errno(errno));
    auto started = std::make_shared<std::promise<Result<void>>>();
    auto start_result = started->get_future();
    std::thread thread;
    try {
        thread = std::thread(capture_body, state, settings, std::move(make_handler), started);
    } catch (const std::system_error& e) {
        return fail(Error::from_errno(e.code().value()));
    }
    if (start_result.wait_for(start_limit) != std::future_status::ready) {
        state->halt.store(true);
        const std::uint64_t one = 1;
        (void)!::write(state->wake_fd, &one, sizeof one);
        thread.detach();  // it co-owns its state and ends on its own
        return fail(fmt::format("the capture thread did not start within {} ms", start_limit.count()),
                    ErrorKind::TimedOut);
    }
    auto result = start_result.get();
    if (!result) {
        thread.join();
        return fail(std::move(result.error()));
    }
    return std::make_unique<RunningCapture>(std::move(thread), std::move(state));
}

std::optional<std::int64_t> query_performance_counter() {
    timespec now{};
    if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0) return std::nullopt;
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

}  // namespace quillmarsh::platform::screen_capture
