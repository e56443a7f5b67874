#pragma once

// The embedded web view's stand-in: a WebKitGTK view laid over the session window's video as a hidden
// child of its overlay. The page and the program talk only through messages: the page posts strings to
// the "quillmarsh" script message handler, the program dispatches message events into the page. Every
// call and every event happens on the UI thread; events may fire from inside any call.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::platform::webview {

// Window pixels.
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
};

// Where the view takes input and paints: nowhere, everywhere, or only inside the rectangles.
struct Regions {
    enum class Kind { Hidden, WholeWindow, Rects };
    Kind kind = Kind::Hidden;
    std::vector<Rect> rects;
};

// A key press on its way to the page.
struct PageKey {
    std::uint32_t x_keycode = 0;
    bool ctrl = false, alt = false, shift = false, super = false, alt_gr = false;
    bool repeat = false;  // the key was already down
};

class WebViewEvents {
public:
    virtual ~WebViewEvents() = default;
    // A string the page posted, with the URI of the view at that moment. Non-string posts never come here.
    virtual void message(std::string_view source_uri, std::string_view text) = 0;
    // Whether a navigation may go on inside the view; a refused one is cancelled.
    virtual bool navigation_allowed(std::string_view uri) = 0;
    // A refused navigation or a new window the page asked for.
    virtual void handed_out(std::string_view uri) = 0;
    // The view cannot serve: creation, the first load or the web process failed.
    virtual void failed(const std::string& reason) = 0;
    // True keeps the key from the page.
    virtual bool key_press(const PageKey& key) = 0;
};

struct WebViewOptions {
    std::string url;
    // The view's data folder; created when missing.
    std::string data_folder;
    std::string language = "en-US";
    // A certificate that fails the system's checks but verifies against this CA file is allowed for its host.
    std::optional<std::string> test_ca_file;
    // The same for a root certificate the build trusts besides the system's (PEM text).
    std::optional<std::string> extra_root_pem;
};

class WebView {
public:
    virtual ~WebView() = default;
    // Dispatches a message event into the page whose data is the parsed JSON text.
    virtual void post_json(const std::string& json_text) = 0;
    virtual void set_regions(const Regions& regions) = 0;
    virtual void focus() = 0;
    virtual bool has_focus() const = 0;
    // The URI the view shows now.
    virtual std::string uri() const = 0;
    // Runs a script in the page; `done` gets its result as JSON text, or none when it threw.
    virtual void run_script(const std::string& script, std::function<void(std::optional<std::string>)> done) = 0;
};

// The folder the view keeps its data in: the XDG data home's Quillmarsh/WebView2; none without a home.
std::optional<std::string> default_data_folder();

// Starts creating a view as a hidden child of `gtk_overlay` (a GtkOverlay); the rest of creation and the
// first load happen in idle callbacks, and their failures come as `failed`.
Result<std::unique_ptr<WebView>> create_web_view(void* gtk_overlay, const WebViewOptions& options, WebViewEvents& events);

// The script that hands `json_text` to the page as a message event; the text is written as a JS string literal.
std::string dispatch_script(std::string_view json_text);

}  // namespace quillmarsh::platform::webview
