#include "display/session_display.hpp"

#include <algorithm>
#include <cmath>

#include "display/display_index.hpp"
#include "display/monitors.hpp"
#include "input/secure_desktop.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/common/saturating.hpp"

namespace quillmarsh::host::display {

namespace displays = platform::displays;

namespace {

constexpr log::Target kLog{"quillmarsh_host::display"};

std::vector<DisplayMode> candidates_of(const std::string& device, std::uint32_t depth) {
    std::vector<DisplayMode> out;
    for (const auto& record : list_display_modes(device)) {
        const DisplayMode mode = mode_of(record);
        if (mode.bits_per_pixel == depth && std::find(out.begin(), out.end(), mode) == out.end()) out.push_back(mode);
    }
    return out;
}

Result<void> apply_mode(SessionDisplayState& state, const std::string& device, const DisplayMode& winner) {
    const auto records = list_display_modes(device);
    auto record = std::find_if(records.begin(), records.end(), [&](const auto& r) { return mode_of(r) == winner; });
    if (record == records.end()) return fail("Requested display mode is no longer available");
    auto mode = *record;
    mode.fields = displays::kDmBitsPerPel | displays::kDmPelsWidth | displays::kDmPelsHeight | displays::kDmDisplayFrequency;
    auto snapshot = snapshot_window_places(state.window_places);
    const int result = displays::change_display_settings(device, &mode, displays::kCdsFullscreen);
    if (result != displays::kDispChangeSuccessful) {
        return fail(fmt::format("This display rejected the requested resolution ({})", result));
    }
    start_window_keeper(state.window_places, std::move(snapshot));
    ++state.change_counter;
    state.change = DisplayModeChange{device, winner};
    return {};
}

}  // namespace

SessionDisplay::~SessionDisplay() {
    std::lock_guard lock(mutex);
    restore_session_display(state);
}

std::pair<std::uint32_t, std::uint32_t> viewer_pixels(double scale, std::uint32_t width, std::uint32_t height) {
    if (!(std::isfinite(scale) && scale > 0)) return {width, height};
    return {saturating_round<std::uint32_t>(width * scale), saturating_round<std::uint32_t>(height * scale)};
}

Result<std::optional<DisplayMode>> choose_display_mode(SessionDisplayState& state, std::uint32_t index,
                                                       std::uint32_t width, std::uint32_t height,
                                                       std::uint32_t height_limit, bool use_refresh, double refresh,
                                                       bool require_shape) {
    if (index == kAllDisplays) return fail("Desktop layout matching is not available while all displays are shown");
    auto device = find_display(index);
    if (!device) return fail(std::move(device.error()));
    if (state.change && state.change->device != *device) {
        if (auto restored = restore_display_mode(state); !restored) return fail(std::move(restored.error()));
    }
    auto current_record = displays::current_display_mode(*device);
    if (!current_record) return fail("Display is no longer available");
    const DisplayMode current = mode_of(*current_record);
    if (state.change && state.change->applied != current) state.change.reset();  // changed behind our back
    const auto candidates = candidates_of(*device, current.bits_per_pixel);
    if (candidates.empty()) return fail("Display modes are unavailable");
    const double target_refresh = use_refresh ? refresh : current.refresh;
    if (width < 320 || width > 16384 || height < 240 || height > 16384) return fail("Invalid viewer dimensions");
    auto winner = best_mode(candidates, width, height, height_limit, target_refresh);
    if (!winner) return fail("The display has no desktop mode at least 640x360 within the stream's height limit");
    if (require_shape) {
        const double shape = static_cast<double>(winner->width) / std::max(winner->height, 1u);
        const double wanted = static_cast<double>(width) / std::max(height, 1u);
        if (std::fabs(std::log(shape / wanted)) > 0.05) return std::optional<DisplayMode>();
    }
    if (*winner == current) return winner;
    if (auto applied = apply_mode(state, *device, *winner); !applied) return fail(std::move(applied.error()));
    return winner;
}

Result<void> restore_display_mode(SessionDisplayState& state) {
    auto change = std::move(state.change);
    state.change.reset();
    if (!change) return {};
    auto current = displays::current_display_mode(change->device);
    if (!current) return fail("Display is no longer available");
    if (mode_of(*current) != change->applied) return {};
    auto snapshot = snapshot_window_places(state.window_places);
    const int result = displays::change_display_settings(change->device, nullptr, 0);
    if (result != displays::kDispChangeSuccessful) {
        return fail(fmt::format("Windows could not restore the display mode ({})", result));
    }
    start_window_keeper(state.window_places, std::move(snapshot));
    ++state.change_counter;
    return {};
}

Result<std::string> match_viewer_screen(SessionDisplayState& state, std::uint32_t index) {
    if (!state.viewer) return fail("No viewer display");
    if (index == kAllDisplays) return std::string("every display's own mode (all displays are shown)");
    const auto& viewer = *state.viewer;
    const auto [width, height] = viewer_pixels(viewer.scale, viewer.width, viewer.height);
    const std::uint32_t refresh = viewer.refresh == 0 ? viewer.frame_rate : std::min(viewer.refresh, viewer.frame_rate);
    auto mode = choose_display_mode(state, index, width, height, viewer.height_limit, true, refresh, true);
    if (!mode) return fail(std::move(mode.error()));
    if (!*mode) return std::string("the display's own mode (none has the viewer's shape)");
    return fmt::format("physical display mode {}x{} @ {} Hz", (*mode)->width, (*mode)->height,
                       saturating_round<std::uint32_t>((*mode)->refresh));
}

Result<std::pair<std::uint32_t, std::uint32_t>> match_display_to_viewer(SessionDisplayState& state, std::uint32_t index,
                                                                        std::uint32_t width, std::uint32_t height,
                                                                        std::uint32_t height_limit) {
    if (state.ended) return fail("The session has ended");
    auto mode = choose_display_mode(state, index, width, height, height_limit, false, 0, false);
    if (!mode) return fail(std::move(mode.error()));
    return std::pair{(*mode)->width, (*mode)->height};
}

Result<void> apply_host_display_layout(SessionDisplayState& state) { return restore_display_mode(state); }

Result<void> rematch_session_display(SessionDisplayState& state, std::uint32_t index) {
    if (state.viewer) state.viewer->display_index = index;
    if (auto restored = restore_display_mode(state); !restored) return restored;
    if (index == kAllDisplays || !state.viewer || state.ended) return {};
    auto matched = match_viewer_screen(state, index);
    if (!matched) return fail(std::move(matched.error()));
    return {};
}

void restore_session_display(SessionDisplayState& state) {
    state.ended = true;
    // A refused restore keeps its record and is tried once more, so the desktop is not left changed.
    const auto change = state.change;
    auto restored = restore_display_mode(state);
    if (!restored && change && restored.error().message().starts_with("Windows could not restore")) {
        state.change = change;
        restored = restore_display_mode(state);
    }
    if (!restored) log::warn(kLog, "could not restore session display: {}", restored.error());
}

Changed<Result<std::string>> match_screen_at_start(SessionDisplay& display, const records::ViewerDisplay& viewer,
                                                   std::uint32_t index, std::uint32_t height_limit,
                                                   std::uint32_t frame_rate) {
    std::lock_guard lock(display.mutex);
    auto& state = display.state;
    const std::uint64_t before = state.change_counter;
    auto outcome = [&]() -> Result<std::string> {
        if (state.ended) return fail("The session has ended");
        if (viewer.width < 320 || viewer.width > 8192 || viewer.height < 240 || viewer.height > 8192) {
            return fail("Invalid viewer dimensions");
        }
        state.viewer = ViewerScreen{viewer.scale,  viewer.width, viewer.height, viewer.refresh,
                                    index,         height_limit, std::max(frame_rate, 1u)};
        const auto [width, height] = viewer_pixels(viewer.scale, viewer.width, viewer.height);
        if (auto device = find_display(index)) {
            auto current = displays::current_display_mode(*device);
            if (current && current->width == width && current->height == height) {
                return fmt::format("the display's own mode ({}x{} already matches)", width, height);
            }
        }
        log::warn(kLog, "virtual display unavailable ({}); switching the physical display instead",
                  Error("Virtual displays are not available on this host"));
        // The sign-in screen's desktop takes no mode change: the stream's retry applies it after the unlock.
        if (input::is_secure_desktop()) {
            state.deferred_match = true;
            return fail(std::string(kDeferredWhileLocked));
        }
        return match_viewer_screen(state, index);
    }();
    return {std::move(outcome), state.change_counter != before};
}

Changed<std::optional<Result<std::string>>> rematch_after_unlock(SessionDisplay& display) {
    std::lock_guard lock(display.mutex);
    auto& state = display.state;
    if (!state.deferred_match || state.ended || !state.viewer || input::is_secure_desktop()) return {std::nullopt, false};
    state.deferred_match = false;
    const std::uint64_t before = state.change_counter;
    Result<std::string> matched = match_viewer_screen(state, state.viewer->display_index);
    return {std::move(matched), state.change_counter != before};
}

}  // namespace quillmarsh::host::display
