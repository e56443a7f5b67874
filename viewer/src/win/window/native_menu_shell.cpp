#include "win/window/native_menu_shell.hpp"

#include "gamepads/gamepads_allowed.hpp"
#include "pacing/even_motion.hpp"
#include "quillmarsh/common/log.hpp"
#include "win/window/stream_settings.hpp"
#include "win/window/video_thread.hpp"

namespace quillmarsh::viewer::window {
namespace {

constexpr log::Target kLog{"quillmarsh_client::win"};

}  // namespace

NativeMenuShell::NativeMenuShell(ports::SessionHandle& handle, json::Value settings)
    : handle_(handle), settings_(settings.as_object() != nullptr ? std::move(settings) : json::Value(json::Object{})),
      label_(kGpuDecoderLabel) {}

void NativeMenuShell::on_settings_applied(std::function<void(const json::Value&)> applied) {
    std::lock_guard guard(lock_);
    applied_ = std::move(applied);
}

json::Value NativeMenuShell::settings() const {
    std::lock_guard guard(lock_);
    return settings_;
}

void NativeMenuShell::set_setting_from_menu(const std::string& key, json::Value value) {
    json::Value changed = settings();
    changed.set(key, std::move(value));
    apply_settings(std::move(changed));
}

void NativeMenuShell::apply_settings(json::Value settings) {
    std::function<void(const json::Value&)> applied;
    {
        std::lock_guard guard(lock_);
        settings_ = settings;
        applied = applied_;
    }
    const auto quality = update_stream_settings(settings);
    handle_.apply_settings(quality);
    handle_.set_host_mute(quality.mute_host);
    const json::Value* codec = settings.find("codec");
    handle_.set_force_h264(codec != nullptr && codec->as_string() != nullptr && *codec->as_string() == "h264");
    const json::Value* motion = settings.find("motion");
    pacing::even_motion_shared().even_motion = !(motion != nullptr && motion->as_string() != nullptr && *motion->as_string() == "instant");
    pacing::even_motion_shared().even_delay_us = pacing::kNoDelay;
    if (applied) applied(settings);
}

void NativeMenuShell::disconnect() { handle_.disconnect(); }

void NativeMenuShell::show_host_notice(const records::ControlMessage& message) {
    const auto* config = std::get_if<records::control::StreamConfig>(&message);
    if (config == nullptr) return;
    const auto& target = handle_.target();
    handle_.set_gamepads_allowed(gamepads::gamepads_allowed_by(*config, target && target->platform == grant::HostPlatform::Macos));
}

std::string NativeMenuShell::renderer_label() const {
    std::lock_guard guard(lock_);
    return label_;
}

void NativeMenuShell::set_renderer(const std::string& label) {
    std::lock_guard guard(lock_);
    label_ = label;
}

// Transfers are the interface page's: without it the shortcuts do nothing.
void NativeMenuShell::paste_shortcut() { log::debug(kLog, "clipboard paste not available"); }
void NativeMenuShell::copy_shortcut() { log::debug(kLog, "clipboard copy not available"); }

bool NativeMenuShell::note_audio_started() {
    std::lock_guard guard(lock_);
    return !std::exchange(audio_started_, true);
}

}  // namespace quillmarsh::viewer::window
