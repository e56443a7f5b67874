#include "shell/window_shell.hpp"

namespace quillmarsh::viewer::shell {

void WindowShell::publish_stats(const window::StatsForShell& stats) {
    StatsInput input;
    input.stats = stats.stats;
    input.video_width = stats.stream_size.first;
    input.video_height = stats.stream_size.second;
    input.presented = stats.presented;
    input.audio_buffer_ms = stats.audio_queue_ms;
    input.decoder_label = stats.decoder_label;
    input.h265 = stats.stats.codec.find("265") != std::string::npos;
    shell_->publish_stats(input);
}

render::VideoRect WindowShell::layout_video(double client_width, double client_height, double video_width, double video_height,
                                            double dpi_scale) {
    const WindowRect video = shell_->layout_video({client_width, client_height}, {video_width, video_height}, dpi_scale).video;
    return {video.x, video.y, video.width, video.height};
}

bool WindowShell::note_audio_started() {
    const bool first = shell_->note_audio_started();
    if (first) shell_->post_to_ui(bridge::to_ui::Audio{true});
    return first;
}

void WindowShell::post_touch(const std::string& kind, std::uint64_t id, double x, double y, bool primary) {
    shell_->post_to_ui(bridge::to_ui::Touch{kind, static_cast<std::uint32_t>(id), x, y, primary});
}

}  // namespace quillmarsh::viewer::shell
