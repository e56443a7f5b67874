#pragma once

// The session window's interface state: what the page, the window and the session's events share.
// Three locks, taken only in this order and never held across a call out of the shell: the state
// lock, then the renderer lock; the outbox lock alone.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/from_ui.hpp"
#include "bridge/to_ui.hpp"
#include "handle/easing.hpp"
#include "ports/session.hpp"
#include "quillmarsh/records/control.hpp"
#include "quillmarsh/runtime/scheduler.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "settings/settings_store.hpp"
#include "shell/exchange_port.hpp"
#include "shell/home_port.hpp"
#include "shell/session_port.hpp"
#include "shell/tracked_mutex.hpp"
#include "shell/view_geometry.hpp"
#include "shell/window_ops.hpp"

namespace quillmarsh::viewer::shell {

inline constexpr std::string_view kShellVersion = "0.1.87";

// The page's load state.
struct UiState {
    enum class Kind { Off, Loading, Ready, NativeMenu };
    Kind kind = Kind::Off;
    runtime::Instant since{};  // with Loading
};

struct PageAddress {
    std::string url;
    std::string origin;
};

// What the window hands the shell at its start.
struct ShellConfig {
    std::string platform = "windows";
    std::string renderer_label;
    std::string computer_name;
    std::string computer_key;
    std::optional<PageAddress> page;
    json::Value settings;
    std::optional<std::uint64_t> h265_stalled_at;
    bridge::UiCapabilities capabilities;
    bridge::DistributionChannel edition = bridge::DistributionChannel::Direct;
    // Whether this computer has a sound output to play the host's sound on.
    std::function<bool()> audio_available;
    // Asks the window thread to run check_interface_load soon.
    std::function<void()> waker;
    std::shared_ptr<HomePort> home;
    // Writes the window's entry of client.json; the settings store's save unless a test replaces it.
    std::function<void(const settings::SavedEntry&)> write_settings;
    // The window's decode-time totals since the last call (sum ms, count), taken and reset under their own lock.
    std::function<std::pair<double, std::uint64_t>()> take_decode_times;
    // Clears the window's decode statistics for a new attempt.
    std::function<void()> reset_decode_statistics;
    std::function<std::uint64_t()> local_gamepads;
    // Wall clock in ms since 1970.
    std::function<std::uint64_t()> wall_clock_ms;
};

// A copy of (outbox, waker) for code outside the window thread.
class UiPoster {
public:
    struct Outbox {
        TrackedMutex lock;
        std::vector<std::string> texts;
    };
    UiPoster(std::shared_ptr<Outbox> outbox, std::function<void()> waker) : outbox_(std::move(outbox)), waker_(std::move(waker)) {}
    void post(const bridge::ToUi& message) const;

private:
    std::shared_ptr<Outbox> outbox_;
    std::function<void()> waker_;
};

// The session statistics as the window passes them.
struct StatsInput {
    ports::VideoStats stats;
    std::uint32_t video_width = 0, video_height = 0;
    std::uint32_t presented = 0;
    std::optional<double> audio_buffer_ms;
    std::string decoder_label;
    bool h265 = false;
};

// All displays may be shown at once: offered, more than one, combined within 8192 by 8192.
bool all_displays_choice(const std::vector<records::MonitorInfo>& displays, bool all_offered);

// The process-wide switch the clipboard watcher reads before it syncs with the host.
std::atomic<bool>& clipboard_sync_switch();

// The stream size to ask the host for and where the picture goes in the window (window pixels).
struct VideoLayout {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> stream_size;
    WindowRect video;
};

class ShellState : public std::enable_shared_from_this<ShellState> {
public:
    static std::shared_ptr<ShellState> create(runtime::Runtime& runtime, SessionPort& session, ShellConfig config);

    // Whether the calling thread holds any of the shell's locks; every call out of the shell must see false.
    bool holds_a_lock() const;
    UiPoster poster() const { return UiPoster(outbox_, waker_); }

    // Shell state and outbox.
    void post_to_ui(const bridge::ToUi& message);
    void check_interface_load(WindowOps& ops);
    bridge::Init build_init_message();
    void notify(std::string_view level, std::string message);
    json::Value settings() const;
    // The window's entry of client.json as it stands now, H.265 stall included.
    settings::SavedEntry saved_entry() const;
    void set_keyboard_status(std::string keyboard, std::optional<std::string> reason);
    void set_fullscreen_status(std::optional<std::string> error);
    void set_audio_status(std::optional<std::string> error);
    bool pan_view() const;
    UiState::Kind ui_state() const;

    // The page's messages.
    void handle_bridge_message(std::string_view source, std::string_view text, WindowOps& ops);
    bool is_page_origin(std::string_view uri) const;

    // Connection status and host notices.
    void set_status(bridge::ConnectionState state, std::optional<bridge::FailureReason> reason, std::optional<std::string> detail);
    bool on_connection_event(const ports::SessionEvent& event);
    void show_host_notice(const records::ControlMessage& message);
    void set_remote_clipboard(const ClipboardContent& content);
    void refresh_transfers();
    void apply_transfer_snapshot(const ExchangeSnapshot& snapshot);
    void begin_transfer(bool file);

    // Settings.
    void apply_settings(json::Value settings, WindowOps& ops, bool echo);
    void set_setting_from_menu(std::string_view key, json::Value value, WindowOps& ops);
    std::string map_modifier_key(std::string_view code) const;
    // At window start: the gain, the clipboard sync switch, and the input and overlay settings.
    void apply_audio_setting(WindowOps& ops);

    // Hot keys, matching, window hooks.
    void run_hotkey(std::uint8_t index, WindowOps& ops);
    std::optional<std::pair<std::uint32_t, std::uint32_t>> match_window_size(std::optional<double> display_scale) const;
    void match_host_desktop(std::uint64_t revision);
    void set_view_size(double width, double height, WindowOps& ops);
    std::optional<runtime::Instant> reveal_zone_hover(double x, double y, bool button_held, bool busy, WindowOps& ops);
    void set_pan_view(bool on, WindowOps& ops);
    VideoLayout layout_video(Pair window_size, Pair video_size, double dpi_scale);

    // Statistics.
    void publish_stats(const StatsInput& input);

    // Transfers.
    void post_transfer_notice(std::string status, bool reveal);
    void clipboard_received_notice(const std::optional<std::string>& error, bool after_receive);
    void record_received_files(const std::vector<std::string>& saved);
    void start_send_files(std::vector<std::string> files, bool paste);
    void start_receive_files(bool single, std::uint64_t index);
    void drop_files(std::vector<std::string> files, bool alt);
    void spawn_receive_clipboard();
    void spawn_paste_clipboard();
    void start_copy_here(ClipboardContent content);
    void start_paste_text(std::string text);
    void start_remote_clipboard_notice();
    void start_cancel_transfer(std::optional<std::uint32_t> id);
    bridge::TransferState transfer_state() const;

    // View.
    bool scroll_view(double dx, double dy, WindowOps& ops);
    bool pan_drag(PointerKind kind, double x, double y, std::uint16_t button, WindowOps& ops);
    bridge::ViewState view_state() const;

    // Session start, end and page feedback.
    void post_interface_feedback(WindowOps& ops);
    void update_handle(WindowOps& ops);
    bool reveal_after_hover(WindowOps& ops);
    void pointer_left(WindowOps& ops);
    void send_command_with_reveal(WindowOps& ops);
    void fall_back_to_native_menu(std::string_view reason, WindowOps& ops);
    void on_session_started(bool match_screen_applied);
    void disconnect(WindowOps& ops);
    void connection_ended_unexpectedly();
    void report_connect_failure(std::string text);
    void report_error(std::string text);
    void post_window_state(bool full_screen, const std::optional<records::ViewerDisplay>& screen);
    void set_renderer(std::string label);
    std::string renderer_label() const;
    void post_stream_info();
    void window_activated(bool active);
    // Sound started in this window; true only for the first call.
    bool note_audio_started();

private:
    ShellState(runtime::Runtime& runtime, SessionPort& session, ShellConfig config);

    struct Path {
        ports::PathInfo info;
    };
    struct InputTiming {
        std::optional<runtime::Instant> at;
        double round_trip_ms = 0, queue_ms = 0, inject_ms = 0;
        bool timed_out = false;
        bool host_reports = false;
    };
    struct HostVideo {
        std::optional<double> capture_queue_ms, encode_ms, send_queue_ms;
        std::string encoder;
        std::optional<std::uint8_t> fec_percent;
    };
    struct Matching {
        std::uint64_t revision = 0;
        bool active = false;
        bool matched = false;
        std::uint32_t width = 0, height = 0;
    };
    struct ReportWindow {
        std::optional<runtime::Instant> start;
        std::uint64_t frames = 0;
        double loss_sum = 0;
        std::uint64_t loss_count = 0;
        double pacing_sum = 0;
        std::uint64_t pacing_count = 0;
        double audio_sum = 0;
        std::uint64_t audio_count = 0;
        std::uint64_t dropped_baseline = 0;
    };
    // Everything behind the state lock.
    struct State {
        json::Value settings;
        View view;
        std::optional<records::ViewerDisplay> screen;
        bool full_screen = false;
        UiState ui;
        bridge::UiRuntimeStatus runtime;
        std::optional<bridge::ConnectionState> state;
        std::optional<bridge::FailureReason> reason;
        std::optional<std::string> detail;
        bool finished = false;
        bool ended_request = false;
        bool restored_request = false;
        bool stream_known = false;
        bridge::StreamInfo stream;
        std::vector<records::MonitorInfo> displays;
        bool displays_seen = false;
        std::optional<Path> path;
        InputTiming input;
        HostVideo host_video;
        std::optional<std::uint64_t> h265_stalled_at;
        Matching matching;
        bridge::TransferState transfer;
        std::optional<std::uint64_t> handled_batch;
        std::optional<std::string> last_received_file;
        std::optional<bridge::to_ui::Stats> last_stats;
        ReportWindow report;
        std::uint64_t gamepads = 0;
        bool auto_full_screen_checked = false;
        bool save_pending = false;
        bridge::UiLayout layout;
        bool layout_known = false;
        InterfaceRegions regions;
        std::optional<WindowRect> handle_rect;
        std::optional<HandleState> handle;
        handle::RevealAnimation handle_animation;
        std::optional<runtime::Instant> reveal_hover;
        bool pending_focus = false;
        std::optional<std::string> error_text;
        bool audio_started = false;
    };

    void schedule_save();
    void start_matching_task(std::uint64_t revision);
    void spawn(runtime::awaitable<void> task);
    std::optional<SessionView> session_view();
    bool page_ready_locked() const { return state_.ui.kind == UiState::Kind::Ready; }
    void post_view_if_changed(const bridge::ViewState& before);
    double layout_scale_locked() const;
    void apply_display_choice(const json::Value& monitor, bool with_notice);
    std::optional<std::string> display_name(bool all, std::uint32_t index) const;
    void launch_send_files(std::shared_ptr<ShellExchange> exchange, std::vector<std::string> files, bool paste);
    void finish_transfer(bool refresh);
    std::uint64_t wall_ms() const;
    void dispatch_action(const bridge::Action& action, WindowOps& ops);
    void page_became_ready(const bridge::from_ui::Ready& ready, WindowOps& ops);

    // Jobs.
    static runtime::awaitable<void> save_settings_task(std::shared_ptr<ShellState> shell);
    static runtime::awaitable<void> match_desktop_task(std::shared_ptr<ShellState> shell, std::uint64_t revision);
    static runtime::awaitable<void> paste_text_task(std::shared_ptr<ShellState> shell, std::shared_ptr<ShellExchange> exchange, std::string text);
    static runtime::awaitable<void> remote_clipboard_notice_task(std::shared_ptr<ShellState> shell, std::shared_ptr<ShellExchange> exchange);
    static runtime::awaitable<void> receive_clipboard_task(std::shared_ptr<ShellState> shell, std::shared_ptr<ShellExchange> exchange);
    static runtime::awaitable<void> paste_clipboard_task(std::shared_ptr<ShellState> shell, std::shared_ptr<ShellExchange> exchange);
    static runtime::awaitable<void> paste_image_task(std::shared_ptr<ShellState> shell, std::shared_ptr<ShellExchange> exchange, std::string path);
    static runtime::awaitable<void> send_files_task(std::shared_ptr<ShellState> shell, std::shared_ptr<ShellExchange> exchange,
                                                    std::vector<std::string> files, bool paste);
    static runtime::awaitable<void> receive_files_task(std::shared_ptr<ShellState> shell, std::shared_ptr<ShellExchange> exchange,
                                                       std::vector<std::uint64_t> indices, std::uint64_t revision);
    static runtime::awaitable<void> copy_here_task(std::shared_ptr<ShellState> shell, std::shared_ptr<ShellExchange> exchange,
                                                   ClipboardContent content);
    static runtime::awaitable<void> cancel_transfer_task(std::shared_ptr<ShellExchange> exchange, std::optional<std::uint32_t> id);

    runtime::Runtime& runtime_;
    SessionPort& session_;
    const ShellConfig config_;
    std::shared_ptr<UiPoster::Outbox> outbox_ = std::make_shared<UiPoster::Outbox>();
    std::function<void()> waker_;
    CancelSwitch cancel_ = std::make_shared<std::atomic<bool>>(false);

    mutable TrackedMutex state_lock_;
    State state_;
    mutable TrackedMutex renderer_lock_;
    std::string renderer_;
};

}  // namespace quillmarsh::viewer::shell
