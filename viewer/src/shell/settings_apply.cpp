#include <cmath>

#include "audio/playback_gain.hpp"
#include "clipboard/sync_flags.hpp"
#include "input/shell_keys.hpp"
#include "pacing/even_motion.hpp"
#include "settings/view_settings.hpp"
#include "shell/shell_log.hpp"
#include "shell/shell_state.hpp"

namespace quillmarsh::viewer::shell {
namespace {

const json::Value* find(const json::Value& map, std::string_view key) { return map.find(key); }

bool is_text(const json::Value* value, std::string_view text) { return value && value->as_string() && *value->as_string() == text; }

bool bool_or(const json::Value* value, bool fallback) { return value && value->as_bool() ? *value->as_bool() : fallback; }

// A non-negative whole number, as any of the three number kinds.
std::optional<std::uint64_t> whole(const json::Value* value) {
    if (!value) return std::nullopt;
    if (const auto* u = value->as_unsigned()) return *u;
    if (const auto* f = value->as_float(); f && *f >= 0 && std::floor(*f) == *f && *f < 1.8e19) return static_cast<std::uint64_t>(*f);
    return std::nullopt;
}

bool same(const json::Value& a, const json::Value& b, std::string_view key) {
    const json::Value* x = a.find(key);
    const json::Value* y = b.find(key);
    if (!x || !y) return x == y;
    return *x == *y;
}

float gain_of(const json::Value& settings) {
    if (bool_or(find(settings, "muted"), false)) return 0;
    const json::Value* volume = find(settings, "volume");
    const double v = volume && volume->is_number() ? volume->to_double() : 0;
    return static_cast<float>(std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0));
}

std::string on_off(bool on) { return on ? "on" : "off"; }

}  // namespace

// The one process-wide flag the clipboard sync reads.
std::atomic<bool>& clipboard_sync_switch() { return clipboard::clipboard_sync_setting(); }

void ShellState::apply_settings(json::Value next, WindowOps& ops, bool echo) {
    if (!next.as_object()) next = json::Value(json::Object{});
    json::Value old;
    {
        std::lock_guard held(state_lock_);
        if (state_.settings == next) return;
        old = std::exchange(state_.settings, next);
    }
    const auto changed = [&](std::string_view key) { return !same(old, next, key); };
    std::vector<std::string> notices;

    if (changed("scaling")) {
        bridge::ViewState before;
        {
            std::lock_guard held(state_lock_);
            before = shell::view_state(state_.view);
            state_.view.mode = scaling_mode_from(next);
            state_.view.manual_zoom = false;
            state_.view.pan_x = state_.view.pan_y = 0;
            view_apply_scaling(state_.view);
        }
        post_view_if_changed(before);
        ops.refresh_pointer();
    }
    if (changed("bandwidth") || changed("priority") || changed("resolution") || changed("fps")) {
        session_.apply_settings(next);
        if (changed("resolution")) {
            const json::Value* r = find(next, "resolution");
            notices.push_back(is_text(r, "native") ? "Resolution: Native"
                              : whole(r)           ? fmt::format("Resolution: {}p", *whole(r))
                                                   : "Resolution: Auto");
        }
        if (changed("bandwidth")) {
            const auto b = whole(find(next, "bandwidth"));
            notices.push_back(b ? fmt::format("Maximum bandwidth: {} Mbit/s", *b) : "Maximum bandwidth: Auto");
        }
        if (changed("priority"))
            notices.push_back(is_text(find(next, "priority"), "quality") ? "Priority: Quality" : "Priority: Smoothness");
        if (changed("fps")) {
            const json::Value* f = find(next, "fps");
            const double v = f && f->is_number() ? f->to_double() : 0;
            const std::uint64_t fps = std::isnan(v) ? 0 : static_cast<std::uint64_t>(std::clamp(v, 0.0, 4294967295.0));
            notices.push_back(fmt::format("Frame rate limit: {} FPS", fps));
        }
    }
    for (std::string& notice : notices) notify("info", std::move(notice));
    notices.clear();
    if (changed("monitor")) {
        const json::Value* monitor = find(next, "monitor");
        apply_display_choice(monitor ? *monitor : json::Value(), true);
    }
    if (changed("volume") || changed("muted")) audio::set_playback_gain(gain_of(next));
    const bool mute_host = bool_or(find(next, "muteHost"), true);
    if (mute_host != bool_or(find(old, "muteHost"), true)) {
        session_.set_host_mute(mute_host);
        notify("info", fmt::format("Mute the computer while connected: {}", on_off(mute_host)));
    }
    const bool h264 = is_text(find(next, "codec"), "h264");
    if (h264 != is_text(find(old, "codec"), "h264")) {
        if (h264) {
            session_.set_force_h264(true);
            notify("info", "Video codec: H.264");
        } else {
            bool had_stall;
            {
                std::lock_guard held(state_lock_);
                had_stall = state_.h265_stalled_at.has_value();
                state_.h265_stalled_at.reset();
            }
            if (had_stall) post_to_ui(bridge::to_ui::Codec{false});
            session_.set_force_h264(false);
            session_.allow_h265_again();
            notify("info", "Video codec: Auto (H.265 where this app decodes it)");
        }
    }
    if (changed("clipboardSync")) clipboard_sync_switch().store(settings::settings_clipboard_sync(next));
    const bool instant = is_text(find(next, "motion"), "instant");
    if (instant != is_text(find(old, "motion"), "instant")) {
        pacing::even_motion_shared().even_motion = !instant;
        if (instant) pacing::even_motion_shared().even_delay_us = pacing::kNoDelay;
        notify("info", instant ? "Motion: Instant" : "Motion: Even (frame pacing)");
    }
    if (changed("mouseMode") || changed("mouseSpeed") || changed("remoteCursor") || changed("swapCtrlCmd") || changed("altCmd")) {
        ops.apply_input_settings(next);
        if (changed("mouseMode")) {
            const json::Value* mode = find(next, "mouseMode");
            notify("info", is_text(mode, "relative") ? "Mouse mode: Relative"
                           : is_text(mode, "auto")   ? "Mouse mode: Auto"
                                                     : "Mouse mode: Absolute");
        }
    }
    if (changed("statsOverlay") || changed("overlayX") || changed("overlayY")) ops.apply_overlay_settings(next);
    if (changed("matchWindow")) {
        std::uint64_t revision;
        {
            std::lock_guard held(state_lock_);
            revision = ++state_.matching.revision;
        }
        start_matching_task(revision);
        notify("info", fmt::format("Match this window: {}", on_off(bool_or(find(next, "matchWindow"), false))));
    }
    if (changed("matchScreen"))
        notify("info", fmt::format("Match your screen: {} (applies when you next connect)", on_off(settings::settings_match_screen(next))));
    if (echo) post_to_ui(bridge::to_ui::Settings{next});
    schedule_save();
}

void ShellState::apply_audio_setting(WindowOps& ops) {
    const json::Value map = settings();
    audio::set_playback_gain(gain_of(map));
    clipboard_sync_switch().store(settings::settings_clipboard_sync(map));
    ops.apply_input_settings(map);
    ops.apply_overlay_settings(map);
}

void ShellState::set_setting_from_menu(std::string_view key, json::Value value, WindowOps& ops) {
    apply_settings(settings::set_setting(settings(), key, std::move(value)), ops, true);
}

std::string ShellState::map_modifier_key(std::string_view code) const {
    bool swap, alt;
    {
        std::lock_guard held(state_lock_);
        swap = bool_or(find(state_.settings, "swapCtrlCmd"), false);
        alt = bool_or(find(state_.settings, "altCmd"), false);
    }
    return std::string(input::modifier_key_name(code, {.swap_ctrl_cmd = swap, .alt_cmd = alt}));
}

}  // namespace quillmarsh::viewer::shell
