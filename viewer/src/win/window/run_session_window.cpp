#include "win/window/run_session_window.hpp"

#include <cstdlib>
#include <mutex>
#include <thread>

#include "connection/request_session.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/platform/main_window.hpp"
#include "quillmarsh/platform/package_identity.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "quillmarsh/runtime/thread.hpp"
#include "settings/settings_store.hpp"
#include "shell/make_window_shell.hpp"
#include "shell/web_view.hpp"
#include "smoothness/smoothness_stats.hpp"
#include "win/crash/panic_report.hpp"
#include "win/webui/web_ui.hpp"
#include "win/render/window_presenter.hpp"
#include "win/window/decode_timing.hpp"
#include "shell/backend_page.hpp"
#include "win/window/reconnect_grant.hpp"
#include "win/window/session_devices.hpp"
#include "win/window/session_input.hpp"
#include "win/window/session_window.hpp"
#include "win/window/session_window_ops.hpp"
#include "win/window/video_area.hpp"
#include "win/window/window_settings.hpp"
#include "win/window/window_sink.hpp"
#include "win/window/window_start_settings.hpp"
#include "win/window/window_video_path.hpp"

namespace quillmarsh::viewer::window {
namespace {

constexpr log::Target kLog{"quillmarsh_client::win"};

// Tests and machines whose GL misbehaves pick the renderer: QUILLMARSH_FORCE_FALLBACK_RENDERER "1" draws with
// cairo, "0" with GL even on a software rasteriser; unset or empty leaves the choice to the machine.
platform::window::SurfaceChoice surface_choice() {
    const char* value = std::getenv("QUILLMARSH_FORCE_FALLBACK_RENDERER");
    if (value == nullptr || value[0] == '\0') return platform::window::SurfaceChoice::Machine;
    return value[0] == '0' ? platform::window::SurfaceChoice::Gl : platform::window::SurfaceChoice::Cairo;
}

// The window's status notice for panics on other threads; shown nowhere once the window is gone.
class PanicNoticeWindow {
public:
    explicit PanicNoticeWindow(WindowState* state) : state_(state) {}
    void show(std::string text) {
        std::lock_guard guard(lock_);
        if (state_ != nullptr) state_->set_status_text(std::move(text));
    }
    void close() {
        std::lock_guard guard(lock_);
        state_ = nullptr;
    }

private:
    std::mutex lock_;
    WindowState* state_;
};

// The page gets 20 s to say it is ready, and the window looks again just after.
constexpr std::chrono::milliseconds kPageWake{20'100};

shell::ShellConfig web_shell_config(const WindowState& state, const ports::SessionGrant& grant, const WindowStartSettings& saved,
                                    std::optional<shell::PageAddress> page) {
    shell::ShellConfig config;
    config.computer_name = grant.name;
    config.computer_key = grant.device_id;
    config.renderer_label = kGpuDecoderLabel;
    config.page = std::move(page);
    config.settings = saved.settings;
    config.h265_stalled_at = saved.h265_stalled_at;
    config.edition = platform::has_package_identity() ? bridge::DistributionChannel::MicrosoftStore
                                                      : bridge::DistributionChannel::Direct;
    config.waker = [&state] { state.post(wake::kWebInterface); };
    config.take_decode_times = [] { return decode_timing().take_totals(); };
    config.reset_decode_statistics = [] { decode_timing().reset(); };
    return config;
}

}  // namespace

Result<void> run_session_window(std::unique_ptr<runtime::Runtime> runtime, ports::SessionGrant grant,
                                ports::ConnectOptions options, ports::ConnectSession connect) {
    ports::SessionHandle handle(grant, request_reconnect_grant);
    WindowState state(handle);
    state.computer_name = grant.name;
    const WindowStartSettings saved = load_window_settings(settings::settings_path(), grant.device_id);
    const auto page = shell::backend_page("/native-ui", "QUILLMARSH_TEST_UI_PAGE");
    auto layout = std::make_shared<SharedFrameLayout>();
    render::WindowPresenter presenter([layout](std::uint32_t, std::uint32_t) { return layout->load(); });

    SessionWindow* procedure = nullptr;
    platform::window::WindowOptions window_options;
    window_options.surface = surface_choice();
    auto window = platform::window::GtkMainWindow::create(window_options, presenter, [&](const platform::window::WindowEvent& e) {
        if (procedure != nullptr) procedure->handle(e);
    });
    if (!window) return fail(std::move(window.error()).context("create window"));
    platform::window::GtkMainWindow& gtk = **window;
    log::info(kLog, "video drawn with {}: {}", gtk.surface_kind() != platform::window::SurfaceKind::Cairo ? "OpenGL" : "cairo",
              gtk.surface_reason());
    state.post = [&gtk](std::uint32_t message) { return gtk.post(message); };
    state.client_width = gtk.client_width() != 0 ? gtk.client_width() : 1280;
    state.client_height = gtk.client_height() != 0 ? gtk.client_height() : 720;

    // The shell always runs; without a page it stays in native-menu mode.
    SessionWindowOps ops(state, gtk);
    SessionDevices devices(state);
    shell::ShellConfig shell_config = web_shell_config(state, grant, saved, page);
    shell_config.audio_available = &SessionDevices::sound_output;
    shell_config.local_gamepads = [&devices] { return std::uint64_t{devices.connected_gamepads()}; };
    shell::WindowShellParts web = shell::make_window_shell(*runtime, handle, ops, std::move(shell_config));
    Shell& shell = *web.shell;
    devices.report_audio_status([weak = std::weak_ptr<shell::ShellState>(web.state)](std::optional<std::string> text) {
        if (auto alive = weak.lock()) alive->set_audio_status(std::move(text));
    });
    // A worker thread's panic reaches the page as an error while the shell lives, and the native view's
    // status notice while the window runs, so it shows without the page too.
    auto notice_window = std::make_shared<PanicNoticeWindow>(&state);
    win::crash::install_panic_notifier(
        [weak = std::weak_ptr<shell::ShellState>(web.state), notice_window](std::string text) {
            if (auto alive = weak.lock()) alive->report_error(text);
            notice_window->show(std::move(text));
        });

    auto channel = std::make_shared<AccessUnitChannel>();
    {
        std::lock_guard guard(state.video_lock);
        state.access_unit_sender = channel;
    }
    WindowVideoPath video_path(presenter, layout, [&gtk] { gtk.queue_redraw(); });
    VideoThreadContext video{state, shell, video_path, pacing::even_motion_shared()};
    video.video_area = [&state, &shell] { return window_video_rect(state, shell); };
    video.smoothness = &smoothness::smoothness_stats();
    video.display_timing = [&gtk]() -> std::optional<pacing::DisplayTiming> {
        const auto timing = gtk.frame_timing();
        if (!timing) return std::nullopt;
        return pacing::DisplayTiming{timing->refresh_period, timing->last_frame};
    };
    std::thread render_thread = runtime::spawn_named_thread("video", [&] { video_thread_main(*channel, video); });

    SessionInputOptions input_options;
    input_options.hotkey_action = [&](std::size_t index) {
        web.state->run_hotkey(static_cast<std::uint8_t>(index), ops);
        web.state->check_interface_load(ops);
    };
    SessionInput input(state, gtk, gtk, shell, std::move(input_options));
    InputEntryPoints devices_entry;
    devices_entry.start_audio = [&devices] { devices.start_audio(); };
    devices_entry.start_gamepads = [&devices] { devices.start_gamepads(); };
    const InputEntryPoints entry_points = input.entry_points(std::move(devices_entry));

    SessionWindowOptions window_setup;
    window_setup.launch = options;
    window_setup.make_sink = [&] { return std::make_shared<WindowSink>(state, shell, devices.audio_hooks()); };
    window_setup.request_session = [&](ConnectRequest request) {
        runtime
            ->spawn(connection::request_session(connection::ConnectionTask{.handle = handle,
                                                                           .connect = connect,
                                                                           .options = std::move(request.options),
                                                                           .window_sink = std::move(request.sink),
                                                                           .attempt = request.attempt,
                                                                           .started = request.start}))
            .detach();
    };
    window_setup.quit = [&gtk] { gtk.quit(); };
    // The shell's entry as it is now: a stall recorded during the session stays recorded.
    window_setup.save_settings = [&] {
        settings::SavedEntry entry = web.state->saved_entry();
        save_window_settings(grant.device_id, std::move(entry.settings), entry.h265_stalled_at);
    };
    SessionWindow session_window(state, gtk, shell, entry_points, std::move(window_setup));
    procedure = &session_window;
    const auto apply_input = [&](const json::Value& settings) {
        apply_window_settings(state, settings, entry_points, pacing::even_motion_shared());
        input.apply_settings(settings);
    };
    ops.attach(session_window, entry_points, apply_input);
    std::optional<shell::WebViewEvents> page_events;
    std::unique_ptr<win::webui::WebUi> web_ui;
    web.state->set_view_size(state.client_width.load(), state.client_height.load(), ops);
    web.state->apply_audio_setting(ops);
    if (page) {
        log::info(kLog, "session interface: {}", page->origin);
        page_events.emplace(web.state, ops);
        auto created = win::webui::WebUi::create(gtk.overlay_container(), *page, *page_events, ops);
        if (created) {
            web_ui = std::move(*created);
            ops.set_web_ui(web_ui.get());
        } else {
            web.state->fall_back_to_native_menu(created.error().chain_text(), ops);
        }
        gtk.set_timer(kPageWakeTimer, kPageWake);
    } else {
        log::info(kLog, "session interface switched off: native menu");
    }
    entry_points.start_gamepads();
    session_window.start_connection();

    gtk.run();
    notice_window->close();

    // The sender goes first: the video thread ends, and nothing draws once it is joined.
    {
        std::lock_guard guard(state.video_lock);
        state.access_unit_sender.reset();
    }
    channel->close();
    render_thread.join();
    handle.shut_down();
    procedure = nullptr;
    ops.set_web_ui(nullptr);
    web_ui.reset();
    runtime.reset();
    return {};
}

}  // namespace quillmarsh::viewer::window
