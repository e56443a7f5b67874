#include <cmath>

#include "bridge/failure_class.hpp"
#include "settings/view_settings.hpp"
#include "smoothness/smoothness_stats.hpp"
#include "shell/shell_log.hpp"
#include "shell/shell_state.hpp"

namespace quillmarsh::viewer::shell {
namespace {

using namespace std::chrono_literals;
using bridge::ConnectionState;

struct Accent {
    std::string_view name;
    double red, green, blue;
};
constexpr Accent kAccents[] = {{"brand", 150, 139, 255}, {"jade", 75, 219, 160}, {"aurora", 80, 217, 239},
                               {"ember", 254, 168, 59},  {"mono", 235, 235, 235}};

const Accent& accent_of(const json::Value& settings) {
    const json::Value* accent = settings.find("accent");
    const std::string* name = accent ? accent->as_string() : nullptr;
    for (const Accent& a : kAccents)
        if (name && *name == a.name) return a;
    return kAccents[0];
}

// A CSS rectangle in window pixels, when it can be placed.
std::optional<WindowRect> to_window(const bridge::CssRect& r, double k, double w, double h) {
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height) ||
        !std::isfinite(k) || !(k > 0))
        return std::nullopt;
    const double left = std::max(0.0, std::floor(k * r.x));
    const double top = std::max(0.0, std::floor(k * r.y));
    const double right = std::min(w, std::ceil(k * (r.x + r.width)));
    const double bottom = std::min(h, std::ceil(k * (r.y + r.height)));
    if (!(right > left) || !(bottom > top)) return std::nullopt;
    return WindowRect{left, top, right - left, bottom - top};
}

std::uint64_t area_of(double value) {
    if (!(value > 0)) return 0;
    if (value >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(value);
}

std::string coverage_text(const InterfaceRegions& regions) {
    switch (regions.kind) {
    case InterfaceRegions::Kind::WholeWindow: return "covers the window";
    case InterfaceRegions::Kind::Hidden: return "hidden (the video alone)";
    case InterfaceRegions::Kind::Rects: break;
    }
    std::uint64_t area = 0;
    for (const WindowRect& r : regions.rects) {
        const std::uint64_t part = area_of(r.width * r.height);
        area = area > UINT64_MAX - part ? UINT64_MAX : area + part;
    }
    return fmt::format("shown over {} region{} ({} px²)", regions.rects.size(), regions.rects.size() == 1 ? "" : "s", area);
}

double setting_number(const json::Value& settings, std::string_view key) {
    const json::Value* value = settings.find(key);
    return value && value->is_number() ? value->to_double() : 0;
}

}  // namespace

double ShellState::layout_scale_locked() const {
    const bridge::UiLayout& layout = state_.layout;
    if (!state_.layout_known || layout.scale == 0) return 1;  // the page gave no scale
    if (std::isfinite(layout.scale) && layout.scale > 0) return layout.scale;
    return state_.view.scale;
}

void ShellState::post_interface_feedback(WindowOps& ops) {
    InterfaceRegions regions;
    bool changed = false;
    bool to_stream = false, to_page = false;
    std::optional<std::string> coverage;
    {
        std::lock_guard held(state_lock_);
        if (!page_ready_locked()) return;
        const double k = layout_scale_locked();
        const double w = state_.view.window.width * state_.view.scale;
        const double h = state_.view.window.height * state_.view.scale;
        const bridge::UiLayout& layout = state_.layout;
        state_.handle_rect = layout.handle ? to_window(*layout.handle, k, w, h) : std::nullopt;
        if (layout.modal) {
            regions.kind = InterfaceRegions::Kind::WholeWindow;
        } else {
            for (const bridge::CssRect& r : layout.regions)
                if (auto placed = to_window(r, k, w, h)) regions.rects.push_back(*placed);
            regions.kind = regions.rects.empty() ? InterfaceRegions::Kind::Hidden : InterfaceRegions::Kind::Rects;
        }
        const InterfaceRegions old = state_.regions;
        changed = !(regions == old);
        if (changed) {
            state_.regions = regions;
            if (regions.kind != old.kind) coverage = coverage_text(regions);
            if (regions.kind == InterfaceRegions::Kind::Hidden) to_stream = true;
            else to_page = std::exchange(state_.pending_focus, false);
        }
    }
    if (coverage) log::info(kLog, "session interface {}", *coverage);
    if (changed) {
        ops.apply_interface_regions(regions);
        if (to_stream) ops.focus_stream();
        if (to_page) ops.focus_interface();
    }
    update_handle(ops);
}

void ShellState::update_handle(WindowOps& ops) {
    std::optional<HandleState> next;
    bool animate = false;
    {
        std::lock_guard held(state_lock_);
        if (!page_ready_locked() || !state_.handle_rect) {
            if (!state_.handle) return;
            state_.handle.reset();
        } else {
            const bridge::UiLayout& layout = state_.layout;
            double reported = 1, u = 1;
            if (layout.scale != 0 && std::isfinite(layout.scale) && layout.scale > 0) {
                reported = u = layout.scale;
            } else if (layout.scale != 0) {
                u = state_.view.scale;
            } else {
                reported = state_.screen ? state_.screen->scale : 2;
                if (!std::isfinite(reported) || !(reported > 0)) reported = 1;
            }
            double t = 0;
            if (state_.reveal_hover) {
                const double seconds = std::chrono::duration<double>(runtime::now() - *state_.reveal_hover).count();
                t = std::min(1.0, seconds / 0.35);
            }
            const handle::RevealStep step = handle::ease_toggle_animation(state_.handle_animation, state_.reveal_hover.has_value(), t,
                                                                          layout.reduced_motion, runtime::now());
            const double shown = step.value;
            animate = step.running;
            const double d = std::clamp(setting_number(state_.settings, "dockOffset"), 0.0, 1.0);
            const WindowRect r = *state_.handle_rect;
            const double window_height = state_.view.window.height * state_.view.scale;
            HandleState h;
            h.top_half = r.y + r.height / 2 < window_height / 2;
            h.x = r.x - shown * d * 8 * u;
            h.y = r.y - shown * (h.top_half ? 0 : 4 * u);
            h.width = r.width + shown * 8 * u;
            h.height = r.height + shown * 4 * u;
            h.shown = shown;
            h.progress = step.extra;
            const Accent& accent = accent_of(state_.settings);
            h.red = accent.red;
            h.green = accent.green;
            h.blue = accent.blue;
            h.scale = reported;
            if (state_.state == ConnectionState::Reconnecting) {
                h.quality = 3;
            } else if (state_.state == ConnectionState::Connected && state_.last_stats && state_.last_stats->stats.rtt_ms) {
                const double rtt = *state_.last_stats->stats.rtt_ms;
                const double loss = state_.last_stats->stats.packet_loss_pct.value_or(0);
                h.quality = (rtt > 120 || loss > 5) ? 3 : (rtt > 50 || loss > 1) ? 2 : 1;
            }
            h.hovered = state_.reveal_hover.has_value();
            if (state_.handle == h) return;
            state_.handle = h;
            next = h;
        }
    }
    ops.show_handle(next);
    if (animate) ops.animate_handle();
}

bool ShellState::reveal_after_hover(WindowOps& ops) {
    bool post = false;
    {
        std::lock_guard held(state_lock_);
        if (state_.reveal_hover && runtime::now() - *state_.reveal_hover >= 350ms) {
            state_.reveal_hover.reset();
            post = true;
        }
    }
    if (post) post_to_ui(bridge::to_ui::Command{bridge::UiCommand::Reveal});
    update_handle(ops);
    return post;
}

void ShellState::pointer_left(WindowOps& ops) {
    {
        std::lock_guard held(state_lock_);
        state_.reveal_hover.reset();
    }
    update_handle(ops);
}

void ShellState::send_command_with_reveal(WindowOps& ops) {
    bool ready;
    {
        std::lock_guard held(state_lock_);
        state_.reveal_hover.reset();
        state_.pending_focus = false;
        ready = page_ready_locked();
    }
    ops.focus_stream();
    update_handle(ops);
    if (ready) post_to_ui(bridge::to_ui::Command{bridge::UiCommand::StreamPointerdown});
}

void ShellState::fall_back_to_native_menu(std::string_view reason, WindowOps& ops) {
    {
        std::lock_guard held(state_lock_);
        if (state_.ui.kind == UiState::Kind::Off || state_.ui.kind == UiState::Kind::NativeMenu) return;
        state_.ui.kind = UiState::Kind::NativeMenu;
        state_.regions = {};
        state_.handle_rect.reset();
        state_.handle.reset();
    }
    log::warn(kLog, "session interface unavailable ({}): using the native menu", reason);
    ops.apply_interface_regions({});
    ops.show_handle(std::nullopt);
    ops.set_native_menu(true);
}

void ShellState::on_session_started(bool match_screen_applied) {
    set_status(ConnectionState::Signaling, std::nullopt, std::nullopt);
    bool prefer_h264, stalled_recently;
    bridge::StreamInfo stream;
    {
        std::lock_guard held(state_lock_);
        state_.stream.match_screen_applied = match_screen_applied;
        state_.stream.display_resize = false;
        state_.stream.layout_status.clear();
        state_.report = {};
        state_.input.at.reset();
        smoothness::smoothness_stats().reset();
        const json::Value* codec = state_.settings.find("codec");
        const bool h264 = codec && codec->as_string() && *codec->as_string() == "h264";
        const std::uint64_t now = wall_ms();
        stalled_recently = state_.h265_stalled_at && (now == 0 ? *state_.h265_stalled_at == 0
                                                                : *state_.h265_stalled_at <= now &&
                                                                      now - *state_.h265_stalled_at < settings::kStallMemoryMs);
        prefer_h264 = h264 || stalled_recently;
        stalled_recently = stalled_recently && !h264;
        stream = state_.stream;
    }
    session_.set_force_h264(prefer_h264);
    post_to_ui(bridge::to_ui::Stream{stream});
    notify("info", fmt::format("Connecting to {}", config_.computer_name));
    if (stalled_recently)
        notify("info", fmt::format("H.265 stopped decoding in this app recently: Auto uses H.264 with {} (Settings → Video "
                                   "codec: H.264, then Auto, tries H.265 again)",
                                   config_.computer_name));
}

void ShellState::disconnect(WindowOps& ops) {
    ops.release_held_keys();
    ops.release_mouse();
    cancel_->store(true);
    std::shared_ptr<ShellExchange> exchange;
    if (auto session = session_view()) exchange = session->exchange;
    session_.disconnect();
    std::optional<std::vector<bridge::TransferProgress>> transfers;
    if (exchange) transfers = exchange->snapshot().transfers;
    bridge::TransferState copy;
    {
        std::lock_guard held(state_lock_);
        state_.transfer.available = state_.transfer.busy = state_.transfer.file_active = false;
        if (transfers) state_.transfer.transfers = std::move(*transfers);
        copy = state_.transfer;
    }
    post_to_ui(bridge::to_ui::Transfer{copy});
    set_status(ConnectionState::Closed, std::nullopt, std::nullopt);
    notify("info", "Disconnected");
}

void ShellState::connection_ended_unexpectedly() {
    session_.disconnect();
    cancel_->store(true);
    const std::string detail = "The connection ended unexpectedly.";
    {
        std::lock_guard held(state_lock_);
        state_.finished = true;
        state_.ended_request = true;
        state_.restored_request = false;
        state_.state = ConnectionState::Failed;
        state_.reason = bridge::FailureReason::Unknown;
        state_.detail = detail;
    }
    post_to_ui(bridge::to_ui::State{ConnectionState::Failed, bridge::FailureReason::Unknown, detail});
}

void ShellState::report_connect_failure(std::string text) {
    notify("error", fmt::format("Failed: {}", text));
    const bridge::FailureReason reason = bridge::classify_failure(text);
    set_status(ConnectionState::Failed, reason, std::move(text));
}

void ShellState::report_error(std::string text) {
    {
        std::lock_guard held(state_lock_);
        state_.error_text = text;
    }
    post_to_ui(bridge::to_ui::Log{"error", std::move(text), false});
}

void ShellState::post_window_state(bool full_screen, const std::optional<records::ViewerDisplay>& screen) {
    {
        std::lock_guard held(state_lock_);
        if (full_screen == state_.full_screen) {
            if (!screen || state_.screen == screen) return;
            state_.screen = screen;
        } else {
            state_.full_screen = full_screen;
            if (screen) state_.screen = screen;
        }
    }
    post_to_ui(bridge::to_ui::Window{full_screen, screen});
}

void ShellState::set_renderer(std::string label) {
    {
        std::lock_guard held(renderer_lock_);
        if (renderer_ == label) return;
        renderer_ = std::move(label);
    }
    // Built after the renderer lock is released: building takes it again, under the state lock.
    post_to_ui(build_init_message());
}

std::string ShellState::renderer_label() const {
    std::lock_guard held(renderer_lock_);
    return renderer_;
}

void ShellState::post_stream_info() {
    bridge::StreamInfo stream;
    {
        std::lock_guard held(state_lock_);
        stream = state_.stream;
    }
    post_to_ui(bridge::to_ui::Stream{stream});
}

bool ShellState::note_audio_started() {
    std::lock_guard held(state_lock_);
    return !std::exchange(state_.audio_started, true);
}

void ShellState::window_activated(bool active) {
    if (config_.home) config_.home->window_activated(active);
}

}  // namespace quillmarsh::viewer::shell
