#include <cmath>

#include "bridge/page_checks.hpp"
#include "home/show_received_file.hpp"
#include "quillmarsh/runtime/blocking.hpp"
#include "input/ui_pointer_values.hpp"
#include "quillmarsh/platform/processes.hpp"
#include "quillmarsh/records/input.hpp"
#include "quillmarsh/url/url.hpp"
#include "settings/view_settings.hpp"
#include "shell/shell_log.hpp"
#include "shell/shell_state.hpp"
#include "shell/web_view.hpp"

namespace quillmarsh::viewer::shell {
namespace {

std::optional<std::string> web_address(std::string_view text) {
    auto parsed = url::parse(text);
    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return std::nullopt;
    return parsed->text();
}

runtime::awaitable<void> show_file_task(std::string path) {
    auto show = [path = std::move(path)] { home::show_received_file(path); };
    co_await runtime::blocking(std::move(show));
}

template <int N>
using Plain = bridge::action::Plain<N>;

}  // namespace

bool ShellState::is_page_origin(std::string_view uri) const {
    if (!config_.page) return false;
    auto address = page_url_and_origin(uri);
    return address && address->origin == config_.page->origin;
}

void ShellState::handle_bridge_message(std::string_view source, std::string_view text, WindowOps& ops) {
    if (!is_page_origin(source)) {
        log::warn(kLog, "ignoring a bridge message from another origin");
        return;
    }
    auto message = bridge::parse_from_ui(text);
    if (!message) return;
    if (const auto* ready = std::get_if<bridge::from_ui::Ready>(&*message)) {
        if (ready->v != bridge::kBridgeVersion) {
            log::warn(kLog, "the session interface speaks bridge {} (this app {}): using the native menu", ready->v, bridge::kBridgeVersion);
            {
                std::lock_guard held(state_lock_);
                state_.ui.kind = UiState::Kind::NativeMenu;
            }
            ops.set_native_menu(true);
            return;
        }
        page_became_ready(*ready, ops);
    } else if (const auto* layout = std::get_if<bridge::from_ui::Layout>(&*message)) {
        {
            std::lock_guard held(state_lock_);
            state_.layout = layout->layout;
            state_.layout_known = true;
        }
        post_interface_feedback(ops);
    } else if (const auto* page_settings = std::get_if<bridge::from_ui::Settings>(&*message)) {
        json::Value cleaned = settings::parse_settings(page_settings->settings);
        const bool equal = page_settings->settings.as_object() && json::normalized(page_settings->settings) == cleaned;
        apply_settings(cleaned, ops, false);
        if (!equal) post_to_ui(bridge::to_ui::Settings{std::move(cleaned)});
    } else {
        dispatch_action(std::get<bridge::from_ui::Action>(*message).action, ops);
    }
}

void ShellState::page_became_ready(const bridge::from_ui::Ready& ready, WindowOps& ops) {
    log::info(kLog, "session interface ready ({})", ready.page);
    {
        std::lock_guard held(outbox_->lock);
        outbox_->texts.clear();
    }
    {
        std::lock_guard held(state_lock_);
        state_.ui.kind = UiState::Kind::Ready;
    }
    std::vector<bridge::ToUi> messages;
    messages.emplace_back(build_init_message());
    {
        std::lock_guard held(state_lock_);
        messages.emplace_back(bridge::to_ui::View{shell::view_state(state_.view)});
        messages.emplace_back(bridge::to_ui::Stream{state_.stream});
        messages.emplace_back(bridge::to_ui::Displays{state_.displays});
        messages.emplace_back(bridge::to_ui::Runtime{state_.runtime});
        messages.emplace_back(bridge::to_ui::Audio{config_.audio_available && config_.audio_available()});
        messages.emplace_back(bridge::to_ui::Transfer{state_.transfer});
        if (state_.last_stats) messages.emplace_back(*state_.last_stats);
        if (state_.gamepads > 0) messages.emplace_back(bridge::to_ui::Gamepads{state_.gamepads});
        const std::uint64_t now = wall_ms();
        if (state_.h265_stalled_at && now >= *state_.h265_stalled_at && now - *state_.h265_stalled_at < settings::kStallMemoryMs)
            messages.emplace_back(bridge::to_ui::Codec{true});
        if (state_.error_text) messages.emplace_back(bridge::to_ui::Log{"error", *state_.error_text, true});
    }
    for (const bridge::ToUi& m : messages) ops.post_to_web_view(bridge::serialize_to_ui(m));
    ops.set_native_menu(false);
    if (config_.home) config_.home->page_ready();
}

void ShellState::dispatch_action(const bridge::Action& action, WindowOps& ops) {
    namespace a = bridge::action;
    const auto change_view = [&](auto change) {
        ops.refresh_pointer();
        bridge::ViewState before;
        {
            std::lock_guard held(state_lock_);
            before = shell::view_state(state_.view);
            change(state_.view);
        }
        post_view_if_changed(before);
        ops.refresh_pointer();
    };
    const auto with_home = [&](auto call) {
        if (config_.home) call(*config_.home);
    };
    struct Visit {
        ShellState& shell;
        WindowOps& ops;
        decltype(change_view)& view;
        decltype(with_home)& home;

        void operator()(const a::Zoom& z) { view([&](View& v) { view_zoom_at(v, z.factor, 0, 0, z.x, z.y); }); }
        void operator()(const a::SetZoom& z) { view([&](View& v) { view_set_zoom(v, z.zoom); }); }
        void operator()(const a::ZoomReset&) {
            view([](View& v) {
                v.manual_zoom = false;
                v.pan_x = v.pan_y = 0;
                v.mode = ScalingMode::Fit;
                view_apply_scaling(v);
            });
        }
        void operator()(const a::PanView& p) { shell.set_pan_view(p.on, ops); }
        void operator()(const a::Pan& p) { view([&](View& v) { view_zoom_at(v, 1, p.dx, p.dy, 0, 0); }); }
        void operator()(const a::Disconnect&) { shell.disconnect(ops); }
        void operator()(const a::Reconnect&) { ops.reconnect(); }
        void operator()(const a::BackToComputers&) {
            shell.disconnect(ops);
            auto program = platform::current_executable();
            Result<std::uint32_t> started = program ? platform::spawn_detached(*program, {}) : std::unexpected(program.error());
            if (started) ops.close_window();
            else shell.notify("error", fmt::format("Could not open computers: {}", started.error().chain_text()));
        }
        void operator()(const a::Input& i) {
            {
                std::lock_guard held(shell.state_lock_);
                if (shell.state_.state != bridge::ConnectionState::Connected) return;
            }
            auto event = bridge_input(i.input);
            if (event) shell.session_.send(std::move(*event));
        }
        std::optional<ports::InputMessage> bridge_input(const json::Value& value) {
            std::optional<records::InputMessage> event = input::check_ui_pointer_values(value);
            if (!event) return std::nullopt;
            if (auto* down = std::get_if<records::input::KeyDown>(&*event)) down->code = shell.map_modifier_key(down->code);
            if (auto* up = std::get_if<records::input::KeyUp>(&*event)) up->code = shell.map_modifier_key(up->code);
            const std::string type(json::Enum<records::InputMessage>::tags[event->index()]);
            return ports::InputMessage{type, records::input_message_value(event)};
        }
        void operator()(const a::Close&) { ops.close_window(); }
        void operator()(const a::Fullscreen&) { ops.toggle_full_screen(); }
        void operator()(const a::OpenSystemKeySettings&) { ops.open_system_key_settings(); }
        void operator()(const a::ReleaseMouse&) { ops.release_mouse(); }
        void operator()(const a::FocusStream&) {
            {
                std::lock_guard held(shell.state_lock_);
                shell.state_.pending_focus = false;
            }
            ops.focus_stream();
        }
        void operator()(const a::FocusUi&) {
            bool shown;
            {
                std::lock_guard held(shell.state_lock_);
                shown = shell.state_.regions.kind != InterfaceRegions::Kind::Hidden;
                if (!shown) shell.state_.pending_focus = true;
            }
            if (shown) ops.focus_interface();
        }
        void operator()(const a::ReleaseKeys&) {
            ops.release_held_keys();
            shell.notify("info", "Released all keys");
        }
        void operator()(const a::Keys& k) { ops.press_keys(k.codes); }
        void operator()(const a::PasteText& p) { shell.start_paste_text(p.text); }
        void operator()(const a::ReceiveClipboard&) { shell.start_remote_clipboard_notice(); }
        void operator()(const a::CopyHere& c) {
            if (auto decoded = bridge::decode_clipboard_payload(c.payload)) shell.start_copy_here(std::move(*decoded));
        }
        void operator()(const a::ChooseFiles&) { shell.start_send_files(ops.choose_files(), false); }
        void operator()(const a::ReceiveFile& r) { shell.start_receive_files(true, r.index); }
        void operator()(const a::ReceiveAll&) { shell.start_receive_files(false, 0); }
        void operator()(const a::CancelTransfer& c) { shell.start_cancel_transfer(c.id); }
        void operator()(const a::ShowReceivedFile&) {
            std::optional<std::string> path;
            {
                std::lock_guard held(shell.state_lock_);
                path = shell.state_.last_received_file;
            }
            if (path) shell.spawn(show_file_task(std::move(*path)));
        }
        void operator()(const a::OpenUrl& o) {
            if (auto address = web_address(o.url)) ops.open_external(*address);
        }
        void operator()(const a::Update&) {
            if (shell.config_.capabilities.app_update) ops.open_update_window();
            else log::warn(kLog, "app updates are unavailable in this edition");
        }
        void operator()(const a::Pointer& p) {
            double scale;
            {
                std::lock_guard held(shell.state_lock_);
                const double layout = shell.state_.layout.scale;
                scale = !shell.state_.layout_known || layout == 0 ? 1
                        : std::isfinite(layout) && layout > 0   ? layout
                                                                : shell.state_.view.scale;
            }
            const auto kind = static_cast<PointerKind>(p.kind);
            const std::uint16_t button = p.button >= 1 ? static_cast<std::uint16_t>(p.button) : 0;
            const double x = p.x * scale, y = p.y * scale;
            if (!shell.pan_drag(kind, x, y, button, ops)) ops.send_pointer(kind, x, y, button);
            else if (kind == PointerKind::Down) shell.send_command_with_reveal(ops);
        }
        void operator()(const a::Wheel& w) {
            if (!shell.scroll_view(w.dx, w.dy, ops)) ops.send_wheel(w.dx, w.dy);
        }
        void operator()(const a::SignIn&) {
            home([&](HomePort& h) {
                if (auto address = h.start_browser_sign_in()) ops.open_external(*address);
            });
        }
        void operator()(const a::CancelSignIn&) { home([](HomePort& h) { h.cancel_sign_in(); }); }
        void operator()(const a::SignOut&) { home([](HomePort& h) { h.sign_out(); }); }
        void operator()(const a::RefreshHome&) { home([](HomePort& h) { h.refresh(); }); }
        void operator()(const a::Connect& c) { home([&](HomePort& h) { h.connect(c.device); }); }
    };
    std::visit(Visit{*this, ops, change_view, with_home}, action);
}

}  // namespace quillmarsh::viewer::shell
