#include "bridge/failure_class.hpp"
#include "displays/display_choice.hpp"
#include "gamepads/gamepads_allowed.hpp"
#include "session/path_info.hpp"
#include "quillmarsh/common/base64.hpp"
#include "shell/shell_log.hpp"
#include "shell/shell_state.hpp"
#include "win/window/window_labels.hpp"

namespace quillmarsh::viewer::shell {
namespace {

using bridge::ConnectionState;

bool setting_true(const json::Value& settings, std::string_view key) {
    const json::Value* value = settings.find(key);
    return value && value->as_bool() && *value->as_bool();
}

}  // namespace

bool all_displays_choice(const std::vector<records::MonitorInfo>& displays, bool all_offered) {
    if (!all_offered || displays.size() < 2) return false;
    auto size = displays::composite_display_size(displays);
    return size && size->first <= displays::kMaxCompositeSide && size->second <= displays::kMaxCompositeSide;
}

void ShellState::set_status(ConnectionState state, std::optional<bridge::FailureReason> reason, std::optional<std::string> detail) {
    {
        std::lock_guard held(state_lock_);
        if (state_.finished && state != ConnectionState::Signaling && state != ConnectionState::Closed) return;
        if (state_.state == state && state_.reason == reason && state_.detail == detail) return;
        state_.state = state;
        state_.reason = reason;
        state_.detail = detail;
        if (state == ConnectionState::Failed || state == ConnectionState::Closed) {
            state_.ended_request = true;
            state_.restored_request = false;
        }
        if (state == ConnectionState::Signaling) {
            state_.finished = false;
            state_.restored_request = false;
            state_.runtime.capture_ready = true;
            state_.input = {};
            // The window's decode-statistics lock, taken inside the state lock.
            if (config_.reset_decode_statistics) config_.reset_decode_statistics();
            state_.stream = {};
            state_.stream_known = false;
            state_.displays.clear();
            state_.displays_seen = false;
            state_.path.reset();
            state_.last_stats.reset();
            state_.auto_full_screen_checked = false;
        }
    }
    post_to_ui(bridge::to_ui::State{state, reason, std::move(detail)});
}

bool ShellState::on_connection_event(const ports::SessionEvent& event) {
    struct Visit {
        ShellState& shell;
        bool operator()(const ports::event::Connecting&) {
            shell.set_status(ConnectionState::Signaling, std::nullopt, std::nullopt);
            return false;
        }
        bool operator()(const ports::event::Answered&) {
            shell.notify("info", "The host answered · finding a direct path");
            shell.set_status(ConnectionState::Connecting, std::nullopt, std::nullopt);
            return false;
        }
        bool operator()(const ports::event::Connected&) {
            bool restored;
            {
                std::lock_guard held(shell.state_lock_);
                restored = shell.state_.state == ConnectionState::Reconnecting;
                if (restored) shell.state_.restored_request = true;
            }
            shell.notify("info", restored ? "Connection restored" : "Connected");
            shell.set_status(ConnectionState::Connected, std::nullopt, std::nullopt);
            std::lock_guard held(shell.state_lock_);
            bool full = false;
            if (!shell.state_.auto_full_screen_checked && !restored && setting_true(shell.state_.settings, "autoFullscreen"))
                full = !shell.state_.full_screen;
            shell.state_.auto_full_screen_checked = true;
            return full;
        }
        bool operator()(const ports::event::Path& p) {
            const std::string_view kind =
                p.path.relayed ? "Relayed connection (no direct path; encrypted end to end)" : "Direct connection";
            shell.notify("info", fmt::format("{} · this device: {} · remote: {}", kind, session::candidate_kind_label(p.path.local),
                                             session::candidate_kind_label(p.path.remote)));
            std::lock_guard held(shell.state_lock_);
            shell.state_.path = Path{p.path};
            return false;
        }
        bool operator()(const ports::event::Reconnecting&) {
            shell.notify("warn", "Connection interrupted · retrying");
            shell.set_status(ConnectionState::Reconnecting, std::nullopt, std::nullopt);
            return false;
        }
        bool operator()(const ports::event::Ended& e) {
            auto [state, reason] = bridge::classify_session_end(e.reason);
            if (state == ConnectionState::Failed) shell.notify("error", fmt::format("Failed: {}", e.reason));
            else shell.notify("info", fmt::format("Disconnected: {}", e.reason));
            shell.set_status(state, reason, e.reason);
            return false;
        }
        bool operator()(const ports::event::Stats&) { return false; }
        bool operator()(const ports::event::Transfer&) {
            shell.refresh_transfers();
            return false;
        }
        bool operator()(const ports::event::InputTiming& t) {
            std::lock_guard held(shell.state_lock_);
            if (t.times) {
                shell.state_.input.at = runtime::now();
                shell.state_.input.round_trip_ms = t.times->round_trip_ms;
                shell.state_.input.queue_ms = t.times->queue_ms;
                shell.state_.input.inject_ms = t.times->inject_ms;
                shell.state_.input.timed_out = false;
            } else {
                shell.state_.input.at.reset();
                shell.state_.input.timed_out = true;
            }
            return false;
        }
        bool operator()(const ports::event::CodecFallback&) {
            shell.notify("warn", fmt::format("This app stopped decoding H.265; the stream switched to H.264, and Auto uses "
                                             "H.264 with {} for now",
                                             shell.config_.computer_name));
            {
                std::lock_guard held(shell.state_lock_);
                shell.state_.h265_stalled_at = shell.wall_ms();
            }
            shell.post_to_ui(bridge::to_ui::Codec{true});
            shell.schedule_save();
            return false;
        }
    };
    return std::visit(Visit{*this}, event);
}

void ShellState::show_host_notice(const records::ControlMessage& message) {
    namespace c = records::control;
    if (const auto* capture = std::get_if<c::CaptureStatus>(&message)) {
        bridge::UiRuntimeStatus after;
        bool changed;
        {
            std::lock_guard held(state_lock_);
            changed = state_.runtime.capture_ready != capture->ready;
            state_.runtime.capture_ready = capture->ready;
            after = state_.runtime;
        }
        if (changed) post_to_ui(bridge::to_ui::Runtime{after});
        post_to_ui(bridge::to_ui::Feedback{"capture", capture->ready});
    } else if (const auto* config = std::get_if<c::StreamConfig>(&message)) {
        const auto session = session_view();
        const bool mac = session && session->host_platform == "macos";
        session_.set_gamepads_allowed(gamepads::gamepads_allowed_by(*config, mac));
        std::optional<std::uint64_t> revision;
        {
            std::lock_guard held(state_lock_);
            state_.stream_known = true;
            state_.stream.max_bitrate_kbps = config->max_bitrate_kbps;
            state_.stream.local_cursor = config->local_cursor;
            state_.input.host_reports = config->input_telemetry;
            state_.stream.adaptive_resolution = config->adaptive_resolution;
            state_.stream.all_displays = config->all_displays;
            state_.stream.display_resize = config->display_resize;
            state_.stream.controllers = config->controllers;
            state_.stream.host_mute = config->host_mute;
            state_.stream.edition = config->edition;
            if (config->display_resize) revision = ++state_.matching.revision;
        }
        notify("info", fmt::format("Host stream: up to {} Mbit/s", config->max_bitrate_kbps / 1000));
        post_stream_info();
        if (revision) start_matching_task(*revision);
    } else if (const auto* result = std::get_if<c::DisplayLayoutResult>(&message)) {
        std::string text;
        bool warn = false;
        {
            std::lock_guard held(state_lock_);
            if (result->request_id != static_cast<std::uint32_t>(state_.matching.revision)) return;
            if (result->error) {
                state_.matching.active = false;
                text = fmt::format("The host could not match this window: {}", *result->error);
                warn = true;
            } else if (result->width && result->height && state_.matching.active) {
                text = fmt::format("Host desktop {} × {}, matching this window.", *result->width, *result->height);
            } else {
                text = "Host desktop back to its own layout.";
            }
            state_.stream.layout_status = text;
        }
        notify(warn ? "warn" : "info", text);
        post_stream_info();
    } else if (const auto* video = std::get_if<c::HostVideo>(&message)) {
        std::lock_guard held(state_lock_);
        state_.host_video = {video->capture_queue_ms, video->encode_ms, video->send_queue_ms, video->encoder.value_or(""),
                             video->fec_percent};
    } else if (const auto* locked = std::get_if<c::HostLocked>(&message)) {
        {
            std::lock_guard held(state_lock_);
            state_.stream.host_locked = locked->on;
        }
        post_stream_info();
    } else if (const auto* pad = std::get_if<c::Gamepad>(&message)) {
        log::info(kLog, "host controller{}: {}{}", pad->slot ? fmt::format(" {}", *pad->slot + 1) : "", pad->state,
                  pad->reason ? fmt::format(" ({})", *pad->reason) : "");
        post_to_ui(bridge::to_ui::Gamepad{pad->slot, pad->state, pad->player, pad->reason});
    } else if (const auto* monitors = std::get_if<c::Monitors>(&message)) {
        bool first;
        bool all_offered;
        json::Value monitor;
        {
            std::lock_guard held(state_lock_);
            state_.displays = monitors->list;
            first = !std::exchange(state_.displays_seen, true);
            all_offered = state_.stream.all_displays;
            if (const json::Value* m = state_.settings.find("monitor")) monitor = *m;
        }
        if (first) {
            std::string names;
            for (const auto& label : window::display_label(monitors->list)) names += (names.empty() ? "" : ", ") + label;
            const bool all = all_displays_choice(monitors->list, all_offered);
            notify("info", fmt::format("Remote display{}: {}{}", monitors->list.size() > 1 ? "s" : "", names,
                                       all ? " · all displays can be shown at once" : ""));
            const bool want_all = monitor.as_string() && *monitor.as_string() == "all" && all;
            const std::uint64_t* index = monitor.as_unsigned();
            bool other_listed = false;
            for (const auto& d : monitors->list)
                other_listed = other_listed || (index && d.index == *index && *index != monitors->list.front().index);
            if (want_all || other_listed) apply_display_choice(monitor, true);
        }
        post_to_ui(bridge::to_ui::Displays{monitors->list});
    }
}

void ShellState::set_remote_clipboard(const ClipboardContent& content) {
    bridge::TransferState copy;
    {
        std::lock_guard held(state_lock_);
        if (const auto* text = std::get_if<std::string>(&content)) {
            state_.transfer.text = *text;
            state_.transfer.image.reset();
        } else {
            state_.transfer.image = "data:image/png;base64," + base64::encode(std::get<bridge::PngBytes>(content).bytes);
            state_.transfer.text.reset();
        }
        ++state_.transfer.clipboard_revision;
        copy = state_.transfer;
    }
    post_to_ui(bridge::to_ui::Transfer{copy});
}

void ShellState::refresh_transfers() {
    auto session = session_view();
    if (!session || !session->exchange) return;
    apply_transfer_snapshot(session->exchange->snapshot());
}

void ShellState::apply_transfer_snapshot(const ExchangeSnapshot& snapshot) {
    std::optional<bridge::TransferState> post;
    enum class Offer { None, Receive, Notice, Folders } offer = Offer::None;
    {
        std::lock_guard held(state_lock_);
        bridge::TransferState& t = state_.transfer;
        bool active = false;
        for (const auto& p : snapshot.transfers) active = active || p.state == "active";
        if (t.available != snapshot.available || t.sync_supported != snapshot.sync_supported || t.transfers != snapshot.transfers ||
            t.remote_files != snapshot.offered || active) {
            t.available = snapshot.available;
            t.sync_supported = snapshot.sync_supported;
            t.transfers = snapshot.transfers;
            t.remote_files = snapshot.offered;
            post = t;
        }
        if (!snapshot.available) {
            state_.handled_batch.reset();
        } else if (state_.handled_batch != snapshot.batch && !t.busy) {
            state_.handled_batch = snapshot.batch;
            if (config_.capabilities.files && !snapshot.offered.empty()) {
                bool any_file = false;
                for (const auto& f : snapshot.offered) any_file = any_file || !f.dir;
                const json::Value* receive = state_.settings.find("receiveFiles");
                const bool automatic = receive && receive->as_string() && *receive->as_string() == "auto";
                offer = !any_file ? Offer::Folders : automatic ? Offer::Receive : Offer::Notice;
            }
        }
    }
    if (post) post_to_ui(bridge::to_ui::Transfer{*post});
    const std::uint64_t count = snapshot.offered.size();
    switch (offer) {
    case Offer::None: break;
    case Offer::Receive: start_receive_files(false, 0); break;
    case Offer::Notice:
        post_transfer_notice(fmt::format("{} {} copied on the remote computer. Choose Receive in Settings → Clipboard & Files.",
                                         count, count == 1 ? "file" : "files"),
                             false);
        break;
    case Offer::Folders: post_transfer_notice("Folders are skipped. Copy the files inside instead.", false); break;
    }
}

void ShellState::begin_transfer(bool file) {
    bridge::TransferState copy;
    {
        std::lock_guard held(state_lock_);
        state_.transfer.busy = true;
        state_.transfer.file_active = file;
        copy = state_.transfer;
    }
    post_to_ui(bridge::to_ui::Transfer{copy});
}

}  // namespace quillmarsh::viewer::shell
