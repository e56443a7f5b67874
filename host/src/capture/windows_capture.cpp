#include "capture/windows_capture.hpp"

#include "capture/windows_frame_handler.hpp"
#include "quillmarsh/common/log.hpp"

namespace quillmarsh::host::capture {

namespace screen = platform::screen_capture;

namespace {

constexpr log::Target kLog{"quillmarsh_host::capture::windows"};

class WindowsCapture final : public CaptureSource {
public:
    WindowsCapture(PictureReceiver receiver, PictureSize picture, PictureSize source,
                   std::unique_ptr<screen::CaptureThread> thread, std::optional<d3d11::DevicePair> gpu)
        : receiver_(std::move(receiver)), picture_(picture), source_(source), thread_(std::move(thread)), gpu_(std::move(gpu)) {}

    ~WindowsCapture() override {
        if (!thread_) return;
        if (auto stopped = thread_->stop(); !stopped) log::warn(kLog, "could not stop Windows capture: {}", stopped.error());
    }

    PictureReceiver subscribe() override { return receiver_; }
    PictureSize picture_size() const override { return picture_; }
    PictureSize source_size() const override { return source_; }
    std::optional<d3d11::DevicePair> gpu_device() const override { return gpu_; }
    bool has_stopped() const override { return !thread_ || thread_->finished(); }
    bool left_sign_in_screen() const override { return false; }

private:
    PictureReceiver receiver_;
    PictureSize picture_;
    PictureSize source_;
    std::unique_ptr<screen::CaptureThread> thread_;
    std::optional<d3d11::DevicePair> gpu_;
};

}  // namespace

std::chrono::nanoseconds min_update_interval(std::uint32_t frame_rate, bool gpu_pictures) {
    const double period = 1.0 / clamped_frame_rate(frame_rate);
    const double seconds = gpu_pictures ? std::min(period / 2, 0.005) : 0.9 * period;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

Result<std::unique_ptr<CaptureSource>> start_windows_capture(const CaptureOptions& options, const OneDisplayPlan& plan) {
    auto [sender, receiver] = picture_channel();
    std::shared_ptr<GpuReply> reply;
    std::future<std::optional<d3d11::DevicePair>> gpu_answer;
    if (options.gpu_pictures) {
        reply = std::make_shared<GpuReply>();
        gpu_answer = reply->get_future();
    }
    // The handler lives on the capture thread, which ends before the source lets go of it.
    auto shared_sender = std::make_shared<PictureSender>(std::move(sender));
    auto make_handler = [shared_sender, plan, reply](const d3d11::DevicePair& gpu) {
        auto handler =
            std::make_shared<WindowsFrameHandler>(std::move(*shared_sender), plan.source, plan.picture, gpu, reply);
        return screen::FrameHandler([handler](const screen::Frame& frame, bool& halt) {
            return handler->handle_windows_frame(frame, halt);
        });
    };
    screen::CaptureSettings settings{.monitor = plan.monitor,
                                     .cursor = options.capture_cursor,
                                     .min_update_interval = min_update_interval(options.frame_rate, options.gpu_pictures)};
    auto thread = screen::start_capture_thread(settings, std::move(make_handler),
                                               std::chrono::duration_cast<std::chrono::milliseconds>(kCaptureThreadStartLimit));
    if (!thread) return fail(std::move(thread.error()).context("could not start capture"));
    log::info(kLog, "Windows cursor capture started").field("cursor", options.capture_cursor ? "with cursor" : "without cursor");
    std::optional<d3d11::DevicePair> gpu;
    if (gpu_answer.valid() && gpu_answer.wait_for(kGpuContextLimit) == std::future_status::ready) gpu = gpu_answer.get();
    return std::make_unique<WindowsCapture>(std::move(receiver), plan.picture, plan.source, std::move(*thread), std::move(gpu));
}

}  // namespace quillmarsh::host::capture
