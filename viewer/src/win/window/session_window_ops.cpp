#include "win/window/session_window_ops.hpp"

#include "bridge/to_ui.hpp"
#include "input/key_codes.hpp"
#include "input/key_remap.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/platform/system_browser.hpp"
#include "quillmarsh/records/input.hpp"
#include "win/window/open_url.hpp"

namespace quillmarsh::viewer::window {
namespace {

constexpr log::Target kLog{"quillmarsh_client::win"};

}  // namespace

void SessionWindowOps::attach(SessionWindow& session_window, InputEntryPoints input, std::function<void(const json::Value&)> apply_input) {
    session_window_ = &session_window;
    input_ = std::move(input);
    apply_input_ = std::move(apply_input);
}

void SessionWindowOps::post_to_web_view(const std::string& text) {
    if (ui_ != nullptr) ui_->post_text(text);
}

void SessionWindowOps::apply_interface_regions(const shell::InterfaceRegions& regions) {
    if (ui_ != nullptr) ui_->set_regions(regions);
    refresh_pointer();
}

void SessionWindowOps::show_handle(const std::optional<shell::HandleState>& handle) {
    if (!handle) {
        state_.handle.set_handle_image(std::nullopt);
    } else {
        state_.handle.set_handle_image(handle::HandleRequest{
            handle->x, handle->y,
            {.expand = handle->shown, .bar = handle->progress, .bar_red = handle->red, .bar_green = handle->green,
             .bar_blue = handle->blue, .scale = handle->scale, .dot = handle->quality, .top_edge = handle->top_half}});
    }
    window_.queue_redraw();
}

// The shell's next handle step comes with the timer's tick.
void SessionWindowOps::animate_handle() { window_.set_timer(kHandOffTimer, std::chrono::milliseconds(16)); }

void SessionWindowOps::focus_stream() {
    window_.focus();
    if (state_.active.load() && session_window_ != nullptr && session_window_->full_screen()) input_.set_keyboard_hook(true);
    if (state_.page_focus.exchange(false) != std::optional<bool>(false)) tell_page_focus(false);
    input_.refresh_window_state();
}

// Keys the window held go up before the page takes the keyboard, and a click-locked pointer goes free.
void SessionWindowOps::focus_interface() {
    state_.pointer_locked = false;
    input_.release_all_keys();
    if (ui_ != nullptr) ui_->focus();
    const bool held = ui_ != nullptr && ui_->has_focus();
    if (state_.page_focus.exchange(held) != std::optional<bool>(held)) tell_page_focus(held);
    input_.refresh_window_state();
}

void SessionWindowOps::tell_page_focus(bool held) {
    if (ui_ != nullptr) ui_->post_to_page(bridge::to_ui::keyboard_focus(held));
}

void SessionWindowOps::toggle_full_screen() {
    if (session_window_ != nullptr) session_window_->set_full_screen();
}

void SessionWindowOps::show_native_menu() {
    if (session_window_ != nullptr) session_window_->show_session_menu();
}

void SessionWindowOps::set_native_menu(bool on) {
    state_.native_menu = on;
    if (on) (void)state_.page_focus.exchange(false);
    else state_.menu_button_hover = false;
    state_.post(wake::kOverlayText);
    window_.queue_redraw();
}

void SessionWindowOps::open_system_key_settings() { log::info(kLog, "this desktop has no setting for the system keys"); }

void SessionWindowOps::close_window() {
    if (session_window_ != nullptr) session_window_->close();
}

void SessionWindowOps::reconnect() {
    if (session_window_ != nullptr) session_window_->start_connection();
}

void SessionWindowOps::open_external(const std::string& text) { (void)open_url(text); }

void SessionWindowOps::open_update_window() {
    if (!platform::open_in_browser("quillmarsh-host://update")) log::warn(kLog, "could not open the app's update window");
}

// The pointer goes free first, so the dialog can be used; the exchange enforces the limits the title gives.
std::vector<std::string> SessionWindowOps::choose_files() {
    state_.pointer_locked = false;
    input_.refresh_window_state();
    return window_.choose_files("Files to send to the remote computer (4 GB each, up to 20 files)", "Send");
}

// The window's own keys go up under their mapping, then every modifier as it is named, whatever the
// mapping: the page's key messages may have pressed any of them on the host.
void SessionWindowOps::release_held_keys() {
    input_.release_all_keys();
    for (std::string_view code : input::kModifierCodes)
        state_.session.send({"ku", records::input_message_value(records::input::KeyUp{std::string(code), ""})});
}

// As typed keys go: remapped for the host.
void SessionWindowOps::press_keys(const std::vector<std::string>& codes) {
    const input::ModifierSwap swap{.swap_ctrl_cmd = state_.swap_ctrl_cmd.load(), .alt_cmd = state_.alt_cmd.load()};
    const auto send = [&](records::InputMessage message) {
        input::remap_key_code(message, swap);
        const std::string type = std::holds_alternative<records::input::KeyDown>(message) ? "kd" : "ku";
        state_.session.send({type, records::input_message_value(message)});
    };
    for (const std::string& code : codes) send(records::input::KeyDown{code, ""});
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) send(records::input::KeyUp{*code, ""});
}

void SessionWindowOps::release_mouse() { input_.release_pointer(); }

// The host let go of what it held; the window keeps its own record, so every key-down still gets its key-up.
void SessionWindowOps::resync_held_input() { input_.resend_held_releases(); }

void SessionWindowOps::send_pointer(shell::PointerKind kind, double x, double y, std::uint16_t button) {
    input_.page_pointer(kind, x, y, button);
}

void SessionWindowOps::send_wheel(double dx, double dy) { input_.page_wheel(dx, dy); }

void SessionWindowOps::refresh_pointer() {
    input_.refresh_window_state();
    input_.update_local_cursor();
}

void SessionWindowOps::apply_input_settings(const json::Value& settings) { apply_input_(settings); }

void SessionWindowOps::apply_overlay_settings(const json::Value& settings) {
    if (session_window_ != nullptr) session_window_->apply_overlay_settings(settings);
}

}  // namespace quillmarsh::viewer::window
