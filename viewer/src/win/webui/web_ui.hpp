#pragma once

// The session interface page in the session window: the platform's web view wired to the shell. What
// the page posts, its navigations, failures and the hot keys kept from it go to the shell's web view
// events; the shell's texts and regions come back through WindowOps into post_text and set_regions.

#include <memory>
#include <string>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/platform/script_socket.hpp"
#include "quillmarsh/platform/web_view.hpp"
#include "shell/web_view.hpp"

namespace quillmarsh::viewer::win::webui {

class WebUi final : public shell::WebView, private platform::webview::WebViewEvents {
public:
    // Starts creating the view in `gtk_overlay` (the window's GtkOverlay). An error means the native menu
    // serves; later failures reach the shell as its events.
    static Result<std::unique_ptr<WebUi>> create(void* gtk_overlay, const shell::PageAddress& page,
                                                 shell::WebViewEvents& events, shell::WindowOps& ops);
    // Over a view made by `make`, which gets this object's platform events.
    using ViewMaker = std::function<std::unique_ptr<platform::webview::WebView>(platform::webview::WebViewEvents&)>;
    WebUi(shell::WebViewEvents& events, shell::WindowOps& ops, const ViewMaker& make);

    void post_text(const std::string& json_text) override;
    void set_regions(const shell::InterfaceRegions& regions) override;
    void focus();
    // The view holds the keyboard focus, or takes it as soon as it is shown.
    bool has_focus() const;
    // Through the shell, so it reaches the page in order with the shell's messages.
    void post_to_page(const bridge::ToUi& message) { events_.post_to_page(message); }
    platform::webview::WebView& view() { return *view_; }

private:
    void message(std::string_view source_uri, std::string_view text) override;
    bool navigation_allowed(std::string_view uri) override;
    void handed_out(std::string_view uri) override;
    void failed(const std::string& reason) override;
    bool key_press(const platform::webview::PageKey& key) override;

    shell::WebViewEvents& events_;
    shell::WindowOps& ops_;
    std::unique_ptr<platform::webview::WebView> view_;
    // Test builds: QUILLMARSH_TEST_UI_SOCKET runs a test's scripts in the page.
    std::unique_ptr<platform::webview::ScriptSocket> test_socket_;
};

}  // namespace quillmarsh::viewer::win::webui
