#pragma once

// The seam between the shell and the embedded web view. The web view (win/webui over platform/webview)
// implements WebView; the window's WindowOps::post_to_web_view and apply_interface_regions forward to it.
// Whatever the web view hears from the page or about itself goes into the shell through WebViewEvents,
// on the window thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell_state.hpp"
#include "shell/window_ops.hpp"

namespace quillmarsh::viewer::shell {

class WebView {
public:
    virtual ~WebView() = default;
    // One ToUi text, posted to the page as a message whose data is the parsed text.
    virtual void post_text(const std::string& json_text) = 0;
    // Hidden, the whole window, or only the rectangles (window pixels) take input and paint.
    virtual void set_regions(const InterfaceRegions& regions) = 0;
};

// The page address from the configured one: http or https only, normalised, with its origin.
std::optional<PageAddress> page_url_and_origin(std::string_view configured);

class WebViewEvents {
public:
    WebViewEvents(std::shared_ptr<ShellState> shell, WindowOps& ops) : shell_(std::move(shell)), ops_(ops) {}
    // A string the page posted (objects are dropped before this), with the URI of the frame that sent it.
    void page_message(std::string_view source_uri, std::string_view text) { shell_->handle_bridge_message(source_uri, text, ops_); }
    // A navigation stays in the view only for the page's own origin (and about:blank).
    bool navigation_allowed(std::string_view uri) const { return uri == "about:blank" || shell_->is_page_origin(uri); }
    // Creation, load or web process failures: the native menu serves from now on.
    void failed(std::string_view reason) { shell_->fall_back_to_native_menu(reason, ops_); }
    // A message for the page from the window, in the shell's outbox with the shell's own.
    void post_to_page(const bridge::ToUi& message) { shell_->post_to_ui(message); }
    // A hot key the view kept from the page (match_shell_hotkey gave 0..10); the first press only.
    void hotkey(std::uint8_t index) {
        shell_->run_hotkey(index, ops_);
        shell_->check_interface_load(ops_);
    }

private:
    std::shared_ptr<ShellState> shell_;
    WindowOps& ops_;
};

}  // namespace quillmarsh::viewer::shell
