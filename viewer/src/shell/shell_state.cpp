#include "shell/shell_state.hpp"

#include "quillmarsh/common/unix_time.hpp"
#include "quillmarsh/runtime/blocking.hpp"
#include "settings/view_settings.hpp"
#include "shell/shell_log.hpp"

namespace quillmarsh::viewer::shell {
namespace {

using namespace std::chrono_literals;

std::string platform_renderer(std::string_view platform, std::string label) {
    if (platform == "windows") return "Direct3D 11 · GPU decoder";
    if (platform == "macos") return "AVSampleBufferDisplayLayer · VideoToolbox";
    return label;
}

}  // namespace

void UiPoster::post(const bridge::ToUi& message) const {
    std::string text = bridge::serialize_to_ui(message);
    {
        std::lock_guard held(outbox_->lock);
        outbox_->texts.push_back(std::move(text));
    }
    if (waker_) waker_();
}

std::shared_ptr<ShellState> ShellState::create(runtime::Runtime& runtime, SessionPort& session, ShellConfig config) {
    return std::shared_ptr<ShellState>(new ShellState(runtime, session, std::move(config)));
}

ShellState::ShellState(runtime::Runtime& runtime, SessionPort& session, ShellConfig config)
    : runtime_(runtime), session_(session), config_(std::move(config)), waker_(config_.waker),
      renderer_(platform_renderer(config_.platform, config_.renderer_label)) {
    state_.settings = config_.settings.as_object() ? config_.settings : json::Value(json::Object{});
    state_.h265_stalled_at = config_.h265_stalled_at;
    state_.view.mode = scaling_mode_from(state_.settings);
    view_apply_scaling(state_.view);
    if (config_.page) state_.ui = {UiState::Kind::Loading, runtime::now()};
}

bool ShellState::holds_a_lock() const {
    return state_lock_.held_here() || renderer_lock_.held_here() || outbox_->lock.held_here();
}

void ShellState::spawn(runtime::awaitable<void> task) { runtime_.spawn(std::move(task)); }

std::uint64_t ShellState::wall_ms() const { return config_.wall_clock_ms ? config_.wall_clock_ms() : unix_time_ms(); }

std::optional<SessionView> ShellState::session_view() { return session_.snapshot(); }

void ShellState::post_to_ui(const bridge::ToUi& message) { poster().post(message); }

void ShellState::check_interface_load(WindowOps& ops) {
    if (config_.home) {
        if (auto visibility = config_.home->take_pending_visibility()) ops.show_window(*visibility);
    }
    bool ended = false, restored = false;
    {
        std::lock_guard held(state_lock_);
        ended = std::exchange(state_.ended_request, false);
        restored = std::exchange(state_.restored_request, false);
    }
    if (ended) {
        ops.release_held_keys();
        ops.release_mouse();
    } else if (restored) {
        ops.resync_held_input();
    }
    ops.refresh_pointer();
    UiState::Kind kind;
    bool timed_out = false;
    {
        std::lock_guard held(state_lock_);
        // 20 whole seconds and any fraction count as more.
        if (state_.ui.kind == UiState::Kind::Loading && runtime::now() - state_.ui.since > 20s) {
            state_.ui.kind = UiState::Kind::NativeMenu;
            timed_out = true;
        }
        kind = state_.ui.kind;
    }
    if (timed_out) {
        log::warn(kLog, "the session interface did not load in time: using the native menu");
        ops.set_native_menu(true);
        std::lock_guard held(state_lock_);
        kind = state_.ui.kind;
    }
    std::vector<std::string> texts;
    {
        std::lock_guard held(outbox_->lock);
        texts.swap(outbox_->texts);
    }
    if (kind != UiState::Kind::Ready) return;
    for (const std::string& text : texts) ops.post_to_web_view(text);
    update_handle(ops);
}

bridge::Init ShellState::build_init_message() {
    const std::optional<SessionView> session = session_view();
    bridge::Init init;
    init.platform = config_.platform;
    init.app_edition = config_.edition;
    init.version = std::string(kShellVersion);
    init.device_name = config_.computer_name;
    if (session) {
        init.host_platform = session->host_platform;
        init.relay = session->relay;
    }
    init.capabilities = config_.capabilities;
    {
        std::lock_guard held(state_lock_);
        init.settings = state_.settings;
        init.state = state_.state.value_or(bridge::ConnectionState::Idle);
        init.reason = state_.reason;
        init.detail = state_.detail;
        init.fullscreen = state_.full_screen;
        init.screen = state_.screen;
        std::lock_guard label(renderer_lock_);
        init.renderer = renderer_;
    }
    if (config_.home) init.home = config_.home->view();
    return init;
}

void ShellState::notify(std::string_view level, std::string message) {
    if (level == "warn" || level == "error") log::warn(kLog, "{}", message);
    else log::info(kLog, "{}", message);
    post_to_ui(bridge::to_ui::Log{std::string(level), std::move(message), false});
}

json::Value ShellState::settings() const {
    std::lock_guard held(state_lock_);
    return state_.settings;
}

settings::SavedEntry ShellState::saved_entry() const {
    std::lock_guard held(state_lock_);
    return {config_.computer_key, state_.settings, state_.h265_stalled_at};
}

bool ShellState::pan_view() const {
    std::lock_guard held(state_lock_);
    return state_.view.pan_view;
}

UiState::Kind ShellState::ui_state() const {
    std::lock_guard held(state_lock_);
    return state_.ui.kind;
}

void ShellState::set_keyboard_status(std::string keyboard, std::optional<std::string> reason) {
    bridge::UiRuntimeStatus after;
    {
        std::lock_guard held(state_lock_);
        const bridge::UiRuntimeStatus before = state_.runtime;
        state_.runtime.keyboard = std::move(keyboard);
        state_.runtime.keyboard_reason = std::move(reason);
        if (state_.runtime == before) return;
        after = state_.runtime;
    }
    post_to_ui(bridge::to_ui::Runtime{after});
}

void ShellState::set_fullscreen_status(std::optional<std::string> error) {
    bridge::UiRuntimeStatus after;
    {
        std::lock_guard held(state_lock_);
        const bridge::UiRuntimeStatus before = state_.runtime;
        state_.runtime.fullscreen_error = std::move(error);
        if (state_.runtime == before) return;
        after = state_.runtime;
    }
    post_to_ui(bridge::to_ui::Runtime{after});
}

void ShellState::set_audio_status(std::optional<std::string> error) {
    bridge::UiRuntimeStatus after;
    {
        std::lock_guard held(state_lock_);
        const bridge::UiRuntimeStatus before = state_.runtime;
        state_.runtime.audio_error = std::move(error);
        if (state_.runtime == before) return;
        after = state_.runtime;
    }
    post_to_ui(bridge::to_ui::Runtime{after});
}

void ShellState::schedule_save() {
    {
        std::lock_guard held(state_lock_);
        if (state_.save_pending) return;
        state_.save_pending = true;
    }
    spawn(save_settings_task(shared_from_this()));
}

runtime::awaitable<void> ShellState::save_settings_task(std::shared_ptr<ShellState> shell) {
    co_await runtime::sleep(400ms);
    settings::SavedEntry entry;
    {
        std::lock_guard held(shell->state_lock_);
        shell->state_.save_pending = false;
        entry = {shell->config_.computer_key, shell->state_.settings, shell->state_.h265_stalled_at};
    }
    auto write = [shell, entry = std::move(entry)] {
        if (shell->config_.write_settings) return shell->config_.write_settings(entry);
        auto path = settings::settings_path();
        if (!path) return;
        auto saved = settings::save_settings(*path, entry, shell->wall_ms());
        if (!saved) log::warn(kLog, "could not save settings to {}: {}", path->string(), saved.error().chain_text());
    };
    co_await runtime::blocking(std::move(write));
}

}  // namespace quillmarsh::viewer::shell
