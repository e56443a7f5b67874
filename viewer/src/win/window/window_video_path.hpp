#pragma once

// The video thread's output and decoders in the session window: pictures go to the window's presenter,
// which draws them on the UI thread; decoders are the system's (GPU on the output's device, or software).

#include <functional>
#include <memory>
#include <mutex>

#include "win/render/window_presenter.hpp"
#include "win/window/video_thread.hpp"

namespace quillmarsh::viewer::window {

// The frame layout the video thread last asked for, read when the window draws.
class SharedFrameLayout {
public:
    void store(render::FrameLayout layout);
    render::FrameLayout load() const;

private:
    mutable std::mutex lock_;
    render::FrameLayout layout_;
};

class WindowVideoPath final : public VideoPathFactory {
public:
    // `redraw` asks the window to draw again, from any thread.
    WindowVideoPath(render::WindowPresenter& presenter, std::shared_ptr<SharedFrameLayout> layout,
                    std::function<void()> redraw);
    Result<std::unique_ptr<VideoOutput>> create_output(std::uint32_t width, std::uint32_t height) override;
    Result<std::unique_ptr<VideoDecoding>> open_decoder(VideoOutput& output, std::uint8_t codec, bool software) override;

private:
    render::WindowPresenter& presenter_;
    std::shared_ptr<SharedFrameLayout> layout_;
    std::function<void()> redraw_;
};

}  // namespace quillmarsh::viewer::window
