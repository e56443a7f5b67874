#include "win/window/window_video_path.hpp"

#include <array>

#include "win/window/decode_timing.hpp"

namespace quillmarsh::viewer::window {
namespace {

class PresenterOutput final : public VideoOutput {
public:
    PresenterOutput(render::WindowPresenter& presenter, std::shared_ptr<SharedFrameLayout> layout,
                    std::function<void()> redraw, platform::d3d11::DevicePtr device)
        : presenter_(presenter), layout_(std::move(layout)), redraw_(std::move(redraw)), device_(std::move(device)) {}

    platform::d3d11::DevicePtr device() const override { return device_; }
    bool device_removed() const override { return false; }
    // The window's surface follows the window's size by itself.
    Result<void> resize(std::uint32_t, std::uint32_t) override { return {}; }
    Result<void> upload(const decoder::DecodedPicture& picture, std::size_t slot) override {
        const std::size_t bytes = std::size_t{picture.width} * (picture.height + picture.height / 2);
        if (!picture.texture && picture.nv12.size() != bytes) return fail("short software NV12 picture");
        slots_.at(slot) = picture;
        return {};
    }
    void select(std::size_t slot) override {
        if (!slots_.at(slot)) return;
        selected_ = slot;
        new_picture_ = true;
    }
    Result<void> set_handle(const render::HandleOverlay& handle) override {
        presenter_.set_handle(handle);
        return {};
    }
    Result<void> draw(std::optional<render::PixelRect> menu_button, bool even_motion,
                      std::optional<render::VideoRect> video_rect) override {
        // What the window drew last time failed: this output is done.
        if (auto error = presenter_.take_error()) return fail(std::move(*error));
        layout_->store({menu_button, video_rect, even_motion ? 1u : 0u});
        if (new_picture_ && selected_) presenter_.submit(*slots_[*selected_]);
        new_picture_ = false;
        redraw_();
        return {};
    }

private:
    render::WindowPresenter& presenter_;
    std::shared_ptr<SharedFrameLayout> layout_;
    std::function<void()> redraw_;
    platform::d3d11::DevicePtr device_;
    std::array<std::optional<decoder::DecodedPicture>, render::kPictureSlots> slots_;
    std::optional<std::size_t> selected_;
    bool new_picture_ = false;
};

class SystemDecoder final : public VideoDecoding {
public:
    explicit SystemDecoder(decoder::VideoDecoder decoder) : decoder_(std::move(decoder)) {}
    Result<decoder::DecodeOutput> decode(std::span<const std::uint8_t> annex_b, bool key_frame,
                                         std::uint32_t rtp_timestamp) override {
        return decoder_.decode(annex_b, key_frame, rtp_timestamp);
    }
    void flush() override { decoder_.flush(); }

private:
    decoder::VideoDecoder decoder_;
};

}  // namespace

void SharedFrameLayout::store(render::FrameLayout layout) {
    std::lock_guard guard(lock_);
    layout_ = std::move(layout);
}

render::FrameLayout SharedFrameLayout::load() const {
    std::lock_guard guard(lock_);
    return layout_;
}

WindowVideoPath::WindowVideoPath(render::WindowPresenter& presenter, std::shared_ptr<SharedFrameLayout> layout,
                                 std::function<void()> redraw)
    : presenter_(presenter), layout_(std::move(layout)), redraw_(std::move(redraw)) {}

Result<std::unique_ptr<VideoOutput>> WindowVideoPath::create_output(std::uint32_t, std::uint32_t) {
    auto device = platform::d3d11::create_device();
    if (!device) return fail(std::move(device.error()).context("D3D11 device"));
    return std::unique_ptr<VideoOutput>(std::make_unique<PresenterOutput>(presenter_, layout_, redraw_, device->device));
}

Result<std::unique_ptr<VideoDecoding>> WindowVideoPath::open_decoder(VideoOutput& output, std::uint8_t codec, bool software) {
    auto made = decoder::VideoDecoder::create(codec == 1, software ? nullptr : output.device());
    if (!made) return fail(std::move(made.error()));
    made->record_decoded_time = [](std::uint32_t rtp) {
        decode_timing().record_decoded_time(rtp, std::chrono::steady_clock::now());
    };
    return std::unique_ptr<VideoDecoding>(std::make_unique<SystemDecoder>(std::move(*made)));
}

}  // namespace quillmarsh::viewer::window
