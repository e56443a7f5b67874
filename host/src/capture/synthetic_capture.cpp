#include "capture/synthetic_capture.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include "capture/picture_size_rules.hpp"
#include "capture/reuse_ring.hpp"
#include "capture/synthetic_picture.hpp"
#include "quillmarsh/runtime/thread.hpp"

namespace quillmarsh::host::capture {

namespace {

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// The picture being encoded, the one waiting in the channel and the one being drawn.
constexpr std::size_t kPicturesKept = 3;

struct SyntheticThread {
    StopFlag stop;
    PictureSender sender;
    std::uint32_t frame_rate;
    PictureSize size;
    bool noise;
};

void run_synthetic(SyntheticThread job) {
    using Steady = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(1.0 / job.frame_rate));
    const auto start = Steady::now();
    auto deadline = Steady::now();
    std::uint64_t published = 0;
    ReuseRing<std::vector<std::uint8_t>> pictures(kPicturesKept);
    while (!job.stop->load()) {
        const float seconds = std::chrono::duration<float>(Steady::now() - start).count();
        auto pixels = pictures.take_free();
        if (!pixels) {
            pixels = std::make_shared<std::vector<std::uint8_t>>();
            pictures.keep(pixels);
        }
        draw_synthetic_picture({.width = job.size.width,
                                .height = job.size.height,
                                .seconds = seconds,
                                .pictures_before = published,
                                .noise = job.noise,
                                .clock_ms = synthetic_clock_ms()},
                               *pixels);
        CapturedPicture picture{.data = CpuPixels(std::move(pixels)),
                                .captured_at = runtime::now(),
                                .sequence = published + 1,
                                .width = job.size.width,
                                .height = job.size.height};
        if (job.sender.publish(std::move(picture))) return;
        ++published;
        deadline += period;
        const auto now = Steady::now();
        if (now >= deadline) {
            deadline = now;  // late: no burst to catch up
        } else {
            std::this_thread::sleep_until(deadline);
        }
    }
}

class SyntheticCapture final : public CaptureSource {
public:
    SyntheticCapture(PictureReceiver receiver, StopFlag stop, PictureSize size)
        : receiver_(std::move(receiver)), stop_(std::move(stop)), size_(size) {}
    // The drawing thread ends within one picture; it reads the runtime's clock, which may not outlive us.
    ~SyntheticCapture() override {
        stop_->store(true);
        if (thread_.joinable()) thread_.join();
    }
    void adopt(std::thread thread) { thread_ = std::move(thread); }

    PictureReceiver subscribe() override { return receiver_; }
    PictureSize picture_size() const override { return size_; }
    PictureSize source_size() const override { return size_; }
    std::optional<d3d11::DevicePair> gpu_device() const override { return std::nullopt; }
    bool has_stopped() const override { return false; }
    bool left_sign_in_screen() const override { return false; }

private:
    PictureReceiver receiver_;
    StopFlag stop_;
    PictureSize size_;
    std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<CaptureSource>> start_synthetic_capture(const CaptureOptions& options, bool noise) {
    PictureSize size = synthetic_size(options.max_height);
    if (!options.gpu_pictures) size = cpu_picture_size(size);
    auto [sender, receiver] = picture_channel();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    SyntheticThread job{stop, std::move(sender), clamped_frame_rate(options.frame_rate), size, noise};
    auto capture = std::make_unique<SyntheticCapture>(std::move(receiver), stop, size);
    try {
        capture->adopt(runtime::spawn_named_thread("capture-synthetic",
                                                   [job = std::move(job)]() mutable { run_synthetic(std::move(job)); }));
    } catch (const std::system_error& e) {
        return fail(Error::from_errno(e.code().value()));
    }
    return capture;
}

}  // namespace quillmarsh::host::capture
