#include "capture/composite_capture.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>

#include "capture/capture_gpu.hpp"
#include "capture/frame_time.hpp"
#include "capture/picture_size_rules.hpp"
#include "display/monitors.hpp"
#include "quillmarsh/common/environment.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/platform/screen_capture.hpp"
#include "quillmarsh/runtime/thread.hpp"

namespace quillmarsh::host::capture {

namespace screen = platform::screen_capture;

namespace {

constexpr log::Target kLog{"quillmarsh_host::capture::windows_composite"};

struct DisplayPlacement {
    std::uint32_t width = 0, height = 0;
    std::uint32_t dx = 0, dy = 0;
    std::atomic<std::uint64_t> frames{0};
};

struct CompositeShared {
    std::vector<std::unique_ptr<DisplayPlacement>> placements;
    std::mutex canvas_lock;
    GpuPicturePtr canvas;
    std::optional<PictureSender> sender;
    std::uint64_t sequence = 0;
    PictureSize picture;
    std::atomic<bool> restart{false};
    std::atomic<bool> failure{false};
};

struct LayoutStop {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopped = false;
};

std::vector<display::MonitorEntry> sorted_layout(std::vector<display::MonitorEntry> entries) {
    std::vector<display::OrderedMonitor> ordered;
    for (const auto& e : entries) ordered.push_back({e, 0});
    display::sort_monitors(ordered);
    std::vector<display::MonitorEntry> out;
    for (const auto& o : ordered) out.push_back(o.entry);
    return out;
}

void watch_layout(std::vector<display::MonitorEntry> initial, std::shared_ptr<LayoutStop> stop,
                  std::shared_ptr<CompositeShared> shared) {
    for (;;) {
        {
            std::unique_lock lock(stop->mutex);
            if (stop->wake.wait_for(lock, std::chrono::seconds(2), [&] { return stop->stopped; })) return;
        }
        if (sorted_layout(display::enumerate_monitors()) == initial) continue;
        log::info(kLog, "the desktop layout changed; restarting the all-displays capture");
        shared->restart.store(true);
        return;
    }
}

Result<void> composite_frame_arrived(CompositeShared& shared, std::size_t i, const screen::Frame& frame) {
    auto& p = *shared.placements[i];
    const auto& desc = frame.texture.desc();
    if (desc.width != p.width || desc.height != p.height) {
        if (!shared.restart.exchange(true)) {
            log::info(kLog, "display {} now delivers {}x{}; restarting the all-displays capture", i + 1, desc.width,
                      desc.height);
        }
        return {};
    }
    const runtime::Instant captured_at = frame_time_to_instant(frame.system_relative_time);
    std::lock_guard lock(shared.canvas_lock);
    auto& canvas = *shared.canvas;
    auto copied = canvas.context->copy_subresource_region(*canvas.texture, p.dx, p.dy, frame.texture,
                                                          {0, 0, p.width, p.height});
    if (!copied) {
        if (!shared.failure.exchange(true)) log::warn(kLog, "all-displays capture of display {}: {}", i + 1, copied.error());
        return {};
    }
    canvas.context->flush();
    ++shared.sequence;
    (void)shared.sender->publish({shared.canvas, captured_at, shared.sequence, shared.picture.width, shared.picture.height});
    p.frames.fetch_add(1);
    return {};
}

class CompositeCapture final : public CaptureSource {
public:
    CompositeCapture(std::shared_ptr<LayoutStop> layout_stop, std::vector<std::unique_ptr<screen::CaptureThread>> captures,
                     std::shared_ptr<CompositeShared> shared, PictureReceiver receiver, PictureSize canvas,
                     std::optional<d3d11::DevicePair> gpu)
        : layout_stop_(std::move(layout_stop)),
          captures_(std::move(captures)),
          shared_(std::move(shared)),
          receiver_(std::move(receiver)),
          canvas_(canvas),
          gpu_(std::move(gpu)) {}

    ~CompositeCapture() override {
        for (auto& capture : captures_) (void)capture->stop();
        std::vector<std::string> counts;
        for (std::size_t i = 0; i < shared_->placements.size(); ++i) {
            counts.push_back(fmt::format("display {} {} frames", i + 1, shared_->placements[i]->frames.load()));
        }
        log::info(kLog, "all-displays capture stopped: {}", fmt::join(counts, ", "));
        {
            std::lock_guard lock(layout_stop_->mutex);
            layout_stop_->stopped = true;
        }
        layout_stop_->wake.notify_all();
    }

    PictureReceiver subscribe() override { return receiver_; }
    PictureSize picture_size() const override { return shared_->picture; }
    PictureSize source_size() const override { return canvas_; }
    std::optional<d3d11::DevicePair> gpu_device() const override { return gpu_; }
    bool has_stopped() const override {
        if (shared_->restart.load() || shared_->failure.load()) return true;
        // A monitor whose capture ended (its item closed) needs a new composite.
        return std::any_of(captures_.begin(), captures_.end(), [](const auto& c) { return c->finished(); });
    }
    bool left_sign_in_screen() const override { return false; }

private:
    std::shared_ptr<LayoutStop> layout_stop_;
    std::vector<std::unique_ptr<screen::CaptureThread>> captures_;
    std::shared_ptr<CompositeShared> shared_;
    PictureReceiver receiver_;
    PictureSize canvas_;
    std::optional<d3d11::DevicePair> gpu_;
};

struct KeptDisplay {
    platform::displays::Rect rect;
    std::uint32_t width, height;
};

}  // namespace

Result<std::unique_ptr<CaptureSource>> start_composite_capture(const CaptureOptions& options) {
    auto monitors = display::list_monitors_ordered();
    if (!monitors) return fail(std::move(monitors.error()).context("monitor enumeration"));
    if (monitors->empty()) return fail("no display to capture");
    std::vector<display::MonitorEntry> layout;
    for (const auto& m : *monitors) layout.push_back(m.entry);
    layout = sorted_layout(std::move(layout));

    std::vector<KeptDisplay> kept;
    std::int64_t left = std::numeric_limits<std::int64_t>::max(), top = left;
    std::int64_t right = std::numeric_limits<std::int64_t>::min(), bottom = right;
    for (const auto& m : *monitors) {
        const auto& e = m.entry;
        kept.push_back({{e.x, e.y, e.x + static_cast<std::int32_t>(e.width), e.y + static_cast<std::int32_t>(e.height)},
                        e.width, e.height});
        if (e.width == 0 || e.height == 0) continue;
        left = std::min<std::int64_t>(left, e.x);
        top = std::min<std::int64_t>(top, e.y);
        right = std::max<std::int64_t>(right, std::int64_t{e.x} + e.width);
        bottom = std::max<std::int64_t>(bottom, std::int64_t{e.y} + e.height);
    }
    if (left > right) return fail("no displays");
    const std::int64_t canvas_width = right - left, canvas_height = bottom - top;
    if (canvas_width < 2 || canvas_width > 8192 || canvas_height < 2 || canvas_height > 8192) {
        return fail(fmt::format("the desktop ({}x{}) is too large to stream as one picture", canvas_width, canvas_height));
    }
    const PictureSize canvas_size{static_cast<std::uint32_t>(canvas_width), static_cast<std::uint32_t>(canvas_height)};
    PictureSize picture = all_displays_size(canvas_size.width, canvas_size.height, options.max_height);
    if (!options.gpu_pictures) picture = cpu_picture_size(picture);

    auto device = d3d11::create_device();
    if (!device) return fail(std::move(device.error()).context("D3D11 device for capture"));
    auto gpu = create_capture_gpu(*device);
    if (!gpu) return fail(std::move(gpu.error()));
    auto canvas = create_texture(gpu->device, d3d11::bgra_picture_desc(canvas_size.width, canvas_size.height));
    if (!canvas) return fail(std::move(canvas.error()));
    const float gap = environment_flag("QUILLMARSH_DEBUG_GAPS") ? 0.25f : 0.0f;
    if (auto cleared = gpu->context->clear_render_target(**canvas, gap, gap, gap, 1.0f); !cleared) {
        return fail(std::move(cleared.error()));
    }
    gpu->context->flush();

    auto [sender, receiver] = picture_channel();
    auto shared = std::make_shared<CompositeShared>();
    shared->canvas = std::make_shared<const GpuPicture>(GpuPicture{gpu->device, gpu->context, *canvas, (*canvas)->desc()});
    shared->sender.emplace(std::move(sender));
    shared->picture = picture;
    for (const auto& k : kept) {
        auto placement = std::make_unique<DisplayPlacement>();
        placement->width = k.width;
        placement->height = k.height;
        placement->dx = static_cast<std::uint32_t>(std::max<std::int64_t>(0, k.rect.left - left));
        placement->dy = static_cast<std::uint32_t>(std::max<std::int64_t>(0, k.rect.top - top));
        shared->placements.push_back(std::move(placement));
    }

    const auto interval = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(0.5 / clamped_frame_rate(options.frame_rate)));
    std::vector<std::unique_ptr<screen::CaptureThread>> captures;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        screen::CaptureSettings settings{.monitor = kept[i].rect, .cursor = options.capture_cursor, .min_update_interval = interval};
        auto make_handler = [shared, i](const d3d11::DevicePair&) {
            return screen::FrameHandler([shared, i](const screen::Frame& frame, bool&) {
                return composite_frame_arrived(*shared, i, frame);
            });
        };
        auto thread = screen::start_capture_thread(settings, make_handler, std::chrono::seconds(10));
        if (!thread) {
            for (auto& started : captures) (void)started->stop();
            return fail(std::move(thread.error()).context("could not start the all-displays capture"));
        }
        log::debug(kLog, "all displays: display {} {}x{} at ({}, {})", i + 1, kept[i].width, kept[i].height,
                   kept[i].rect.left, kept[i].rect.top);
        captures.push_back(std::move(*thread));
    }

    auto layout_stop = std::make_shared<LayoutStop>();
    try {
        runtime::spawn_named_thread("capture-layout", [layout, layout_stop, shared]() mutable {
            watch_layout(std::move(layout), std::move(layout_stop), std::move(shared));
        }).detach();
    } catch (const std::system_error& e) {
        for (auto& started : captures) (void)started->stop();
        return fail(Error::from_errno(e.code().value()));
    }
    log::info(kLog, "capturing all {} displays: desktop {}x{} at ({}, {}), streamed at {}x{}", captures.size(),
              canvas_size.width, canvas_size.height, left, top, picture.width, picture.height);
    std::optional<d3d11::DevicePair> kept_gpu;
    if (options.gpu_pictures) kept_gpu = *gpu;
    return std::make_unique<CompositeCapture>(std::move(layout_stop), std::move(captures), std::move(shared),
                                              std::move(receiver), canvas_size, std::move(kept_gpu));
}

}  // namespace quillmarsh::host::capture
