#include "win/window/session_window_ops.hpp"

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
    state_.page_focus = false;
    window_.focus();
}

void SessionWindowOps::focus_interface() {
    if (ui_ == nullptr) return;
    state_.page_focus = true;
    ui_->focus();
}

void SessionWindowOps::toggle_full_screen() {
    if (session_window_ != nullptr) session_window_->set_full_screen();
}

void SessionWindowOps::show_native_menu() {
    if (session_window_ != nullptr) session_window_->show_session_menu();
}

void SessionWindowOps::set_native_menu(bool on) {
    state_.native_menu = on;
    if (on) state_.page_focus = false;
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

std::vector<std::string> SessionWindowOps::choose_files() { return window_.choose_files("Send files"); }

void SessionWindowOps::release_held_keys() { input_.release_all_keys(); }

void SessionWindowOps::press_keys(const std::vector<std::string>& codes) {
    for (const std::string& code : codes) state_.session.send({"kd", records::input_message_value(records::input::KeyDown{code, ""})});
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        state_.session.send({"ku", records::input_message_value(records::input::KeyUp{*code, ""})});
}

void SessionWindowOps::release_mouse() { input_.release_pointer(); }

// Whatever the host still holds from before is let go; the keys held now are pressed again as they move.
void SessionWindowOps::resync_held_input() { input_.release_all_keys(); }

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
