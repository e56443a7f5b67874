#include "win/window/status_text.hpp"

#include <fmt/format.h>

namespace quillmarsh::viewer::window {
namespace {

std::string milliseconds(const std::optional<double>& value) {
    return value ? fmt::format("{:.1f} ms", *value) : std::string("\u2013");
}

struct Apply {
    OverlayTexts& texts;
    void operator()(const ports::event::Connecting&) const { connecting(); }
    void operator()(const ports::event::Answered&) const { connecting(); }
    void operator()(const ports::event::Connected&) const { texts.status_text.reset(); }
    void operator()(const ports::event::Path&) const {}
    void operator()(const ports::event::Reconnecting&) const {
        texts.status_text = "Connection lost \u2013 reconnecting\u2026";
    }
    void operator()(const ports::event::Ended& e) const { texts.status_text = fmt::format("Session ended: {}", e.reason); }
    void operator()(const ports::event::Stats& e) const { texts.stats_text = statistics_line(e.stats, texts); }
    void operator()(const ports::event::Transfer&) const {}
    void operator()(const ports::event::InputTiming&) const {}
    void operator()(const ports::event::CodecFallback&) const {}
    void connecting() const { texts.status_text = fmt::format("Connecting to {}\u2026", texts.target_name); }
};

}  // namespace

void window_status_text(OverlayTexts& texts, const ports::SessionEvent& event) { std::visit(Apply{texts}, event); }

std::string statistics_line(const ports::VideoStats& stats, const OverlayTexts& texts) {
    const std::string& label = texts.host_encoder.empty() ? texts.target_name : texts.host_encoder;
    const std::string fec = texts.host_fec_percent ? fmt::format(" \u00b7 FEC {} %", *texts.host_fec_percent) : "";
    return fmt::format(
        "{} fps \u00b7 {:.1f} Mbit/s \u00b7 RTT {} \u00b7 host {} \u00b7 {}{}\nlost {} \u00b7 dropped frames {} \u00b7 "
        "repaired by FEC {}",
        stats.fps, stats.kbps / 1000.0, milliseconds(stats.rtt_ms), milliseconds(stats.host_frame_age_ms), label, fec,
        stats.losses, stats.frames_dropped, stats.fec_recovered);
}

}  // namespace quillmarsh::viewer::window
