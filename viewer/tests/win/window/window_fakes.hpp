#pragma once

// Fakes around the window code: a session that records what it is told, and a shell that records calls.

#include <mutex>
#include <string>
#include <vector>

#include "ports/session.hpp"
#include "win/window/shell.hpp"

namespace quillmarsh::viewer::window::testing {

class RecordingSession final : public ports::Session {
public:
    void close_exchange() override { log("close_exchange"); }
    void stop() override { log("stop"); }
    void send_input(ports::InputMessage m) override {
        log("input " + m.type);
        std::lock_guard guard(lock_);
        inputs_.push_back(std::move(m));
    }
    void request_key_frame() override { log("key frame"); }
    void apply_quality(const ports::QualityRequest& q) override { log("quality fps " + std::to_string(q.fps)); }
    void set_codec_preference(bool h264) override { log(std::string("codec h264 ") + (h264 ? "on" : "off")); }
    void set_host_mute(bool on) override { log(std::string("host mute ") + (on ? "on" : "off")); }
    void request_h264_fallback() override { log("h264 fallback"); }
    std::vector<std::string> calls() const {
        std::lock_guard guard(lock_);
        return calls_;
    }
    // The input messages as they were sent.
    std::vector<ports::InputMessage> inputs() const {
        std::lock_guard guard(lock_);
        return inputs_;
    }

private:
    void log(std::string call) {
        std::lock_guard guard(lock_);
        calls_.push_back(std::move(call));
    }
    mutable std::mutex lock_;
    std::vector<std::string> calls_;
    std::vector<ports::InputMessage> inputs_;
};

class RecordingShell final : public Shell {
public:
    json::Value settings() const override { return settings_map; }
    void set_setting_from_menu(const std::string& key, json::Value v) override {
        calls.push_back("set " + key);
        settings_map.set(key, std::move(v));
    }
    void apply_settings(json::Value s) override {
        calls.push_back("apply");
        settings_map = std::move(s);
    }
    void disconnect() override { calls.push_back("disconnect"); }
    void check_interface_load() override { calls.push_back("check_interface_load"); }
    bool on_connection_event(const ports::SessionEvent& e) override {
        calls.push_back("event " + ports::debug_text(e).substr(0, ports::debug_text(e).find('(')));
        return wants_full_screen;
    }
    void publish_stats(const StatsForShell& s) override { published.push_back(s); }
    void show_host_notice(const records::ControlMessage&) override { calls.push_back("notice"); }
    void report_connect_failure(const std::string& d) override { calls.push_back("connect failure " + d); }
    void connection_ended_unexpectedly() override { calls.push_back("ended unexpectedly"); }
    void report_error(const std::string& t) override { calls.push_back("error " + t); }
    std::string renderer_label() const override { return label; }
    void set_renderer(const std::string& l) override {
        calls.push_back("renderer " + l);
        label = l;
    }
    bool note_audio_started() override {
        calls.push_back("audio started");
        return !std::exchange(audio_started, true);
    }
    void set_fullscreen_status(std::optional<std::string> n) override { calls.push_back("full screen status " + n.value_or("none")); }
    void post_window_state(bool fs, const std::optional<records::ViewerDisplay>&) override {
        calls.push_back(std::string("window state ") + (fs ? "full" : "windowed"));
    }
    void on_session_started(bool reported) override { calls.push_back(std::string("session started ") + (reported ? "display" : "none")); }
    void set_view_size(double w, double h) override { calls.push_back("view " + std::to_string(int(w)) + "x" + std::to_string(int(h))); }
    std::optional<std::pair<std::uint32_t, std::uint32_t>> match_window_size(std::optional<double>) const override { return std::nullopt; }
    void note_input() override { calls.push_back("note input"); }
    bool send_command_from_window() override {
        calls.push_back("timer step");
        return timer_changes;
    }
    void paste_local_clipboard(const std::vector<std::string>& paths, bool alt) override {
        calls.push_back("paste " + std::to_string(paths.size()) + (alt ? " alt" : ""));
    }
    void paste_shortcut() override { calls.push_back("paste shortcut"); }
    void copy_shortcut() override { calls.push_back("copy shortcut"); }
    void post_touch(const std::string& kind, std::uint64_t id, double x, double y, bool primary) override {
        calls.push_back("touch " + kind + " " + std::to_string(id) + " " + std::to_string(int(x)) + "," + std::to_string(int(y)) +
                        (primary ? " primary" : ""));
    }
    void cancel_drag() override { calls.push_back("cancel drag"); }
    void refresh_view() override { calls.push_back("refresh view"); }
    render::VideoRect layout_video(double cw, double ch, double vw, double vh, double) override {
        return render::fitted_rect(static_cast<std::uint32_t>(vw), static_cast<std::uint32_t>(vh), static_cast<std::uint32_t>(cw),
                                   static_cast<std::uint32_t>(ch));
    }
    bool take_pointer(shell::PointerKind, double, double, std::uint16_t) override { return takes_pointer; }
    bool take_wheel(double, double) override { return takes_pointer; }
    std::optional<runtime::Instant> reveal_zone_hover(double, double, bool) override { return std::nullopt; }
    void press_on_video() override { calls.push_back("press on video"); }
    void set_keyboard_status(std::string state, std::optional<std::string> reason) override {
        calls.push_back("keyboard " + state + (reason ? " " + *reason : ""));
    }
    bool interface_open() const override { return open; }
    void close_interface() override {
        calls.push_back("close interface");
        open = false;
    }

    json::Value settings_map = json::Object{};
    std::vector<std::string> calls;
    std::vector<StatsForShell> published;
    std::string label = "Direct3D 11 \u00b7 GPU decoder";
    bool wants_full_screen = false;
    bool audio_started = false;
    bool timer_changes = false;
    bool takes_pointer = false;
    bool open = false;
};

}  // namespace quillmarsh::viewer::window::testing
