#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <mutex>

#include "frame_grabber.hpp"

namespace quillmarsh::platform::screen_capture {

namespace {

class Screen final : public SimulatedScreen {
public:
    explicit Screen(displays::Rect monitor) : monitor_(monitor), ready_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Screen() override { ::close(ready_fd_); }

    void push_frame(SimulatedFrame frame) override {
        std::lock_guard lock(mutex_);
        frames_.push_back(std::move(frame));
        signal();
    }
    void close() override {
        std::lock_guard lock(mutex_);
        closed_ = true;
        signal();
    }
    std::uint64_t frames_taken() const override {
        std::lock_guard lock(mutex_);
        return taken_;
    }
    void fail_next_start(std::string text) override {
        std::lock_guard lock(mutex_);
        start_failure_ = std::move(text);
    }

    const displays::Rect& monitor() const { return monitor_; }
    int ready_fd() const { return ready_fd_; }

    std::optional<std::string> take_start_failure() {
        std::lock_guard lock(mutex_);
        auto failure = std::move(start_failure_);
        start_failure_.reset();
        return failure;
    }

    // A frame, the closed mark, or nothing yet.
    std::variant<std::monostate, SimulatedFrame, ScreenClosed> take() {
        std::lock_guard lock(mutex_);
        std::uint64_t drained = 0;
        (void)!::read(ready_fd_, &drained, sizeof drained);
        if (!frames_.empty()) {
            SimulatedFrame frame = std::move(frames_.front());
            frames_.pop_front();
            ++taken_;
            if (!frames_.empty() || closed_) signal();
            return frame;
        }
        if (closed_) {
            signal();
            return ScreenClosed{};
        }
        return std::monostate{};
    }

private:
    void signal() {
        const std::uint64_t one = 1;
        (void)!::write(ready_fd_, &one, sizeof one);
    }

    displays::Rect monitor_;
    int ready_fd_;
    mutable std::mutex mutex_;
    std::deque<SimulatedFrame> frames_;
    bool closed_ = false;
    std::uint64_t taken_ = 0;
    std::optional<std::string> start_failure_;
};

std::mutex& screens_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::shared_ptr<SimulatedScreen>>& installed_screens() {
    static std::vector<std::shared_ptr<SimulatedScreen>> screens;
    return screens;
}

d3d11::TexturePtr texture_of(const SimulatedFrame& frame) {
    const std::uint32_t pitch = frame.row_pitch != 0 ? frame.row_pitch : frame.width * 4;
    const std::uint64_t bytes = std::uint64_t{pitch} * frame.height;
    auto memory = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[sizeof(QmGpuTextureHeader) + bytes]());
    auto* header = reinterpret_cast<QmGpuTextureHeader*>(memory.get());
    *header = {QM_GPU_TEXTURE_MAGIC, QM_GPU_FORMAT_B8G8R8A8_UNORM, frame.width, frame.height, pitch, 0, bytes};
    std::memcpy(qm_gpu_texture_pixels(header), frame.bytes.data(), std::min<std::uint64_t>(bytes, frame.bytes.size()));
    return std::make_shared<d3d11::Texture>(d3d11::bgra_picture_desc(frame.width, frame.height), header,
                                            std::move(memory));
}

class SimulatedGrabber final : public FrameGrabber {
public:
    explicit SimulatedGrabber(std::shared_ptr<Screen> screen) : screen_(std::move(screen)) {}

    Result<GrabResult> next(int wake_fd, std::chrono::steady_clock::time_point not_before) override {
        for (;;) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(not_before -
                                                                                    std::chrono::steady_clock::now());
            if (wait.count() <= 0) {
                auto taken = screen_->take();
                if (std::holds_alternative<ScreenClosed>(taken)) return GrabResult(ScreenClosed{});
                if (auto* frame = std::get_if<SimulatedFrame>(&taken)) {
                    texture_ = texture_of(*frame);
                    return GrabResult(Grabbed{texture_.get(), frame->system_relative_time});
                }
            }
            pollfd fds[2] = {{wake_fd, POLLIN, 0}, {screen_->ready_fd(), POLLIN, 0}};
            const int nfds = wait.count() > 0 ? 1 : 2;  // frames wait for the interval
            if (::poll(fds, nfds, wait.count() > 0 ? static_cast<int>(wait.count()) + 1 : -1) < 0 && errno != EINTR) {
                return fail(Error::from_errno(errno));
            }
            if ((fds[0].revents & POLLIN) != 0) {
                std::uint64_t drained = 0;
                (void)!::read(wake_fd, &drained, sizeof drained);
                return GrabResult(Woken{});
            }
        }
    }

private:
    std::shared_ptr<Screen> screen_;
    d3d11::TexturePtr texture_;
};

}  // namespace

std::shared_ptr<SimulatedScreen> make_simulated_screen(displays::Rect monitor) {
    return std::make_shared<Screen>(monitor);
}

void simulate_screens(std::vector<std::shared_ptr<SimulatedScreen>> screens) {
    std::lock_guard lock(screens_mutex());
    installed_screens() = std::move(screens);
}

std::optional<Result<std::unique_ptr<FrameGrabber>>> open_simulated_grabber(const CaptureSettings& settings) {
    std::lock_guard lock(screens_mutex());
    if (installed_screens().empty()) return std::nullopt;
    for (const auto& installed : installed_screens()) {
        auto screen = std::static_pointer_cast<Screen>(installed);
        if (screen->monitor() != settings.monitor) continue;
        if (auto failure = screen->take_start_failure()) return Result<std::unique_ptr<FrameGrabber>>(fail(*failure));
        return Result<std::unique_ptr<FrameGrabber>>(std::make_unique<SimulatedGrabber>(std::move(screen)));
    }
    return Result<std::unique_ptr<FrameGrabber>>(fail("no monitor at that place on the simulated screen"));
}

}  // namespace quillmarsh::platform::screen_capture
