#pragma once

// A web view without a page, for tests of the code above it. It records what it is asked and, like the
// real view, can fire its events from inside those calls (`on_post`).

#include <functional>
#include <string>
#include <vector>

#include "quillmarsh/platform/web_view.hpp"

namespace quillmarsh::platform::webview {

class FakeWebView final : public WebView {
public:
    FakeWebView(WebViewEvents& events, std::string uri) : events_(events), uri_(std::move(uri)) {}

    void post_json(const std::string& json_text) override;
    void set_regions(const Regions& regions) override;
    void focus() override { focused_ = true; }
    bool has_focus() const override { return focused_; }
    std::string uri() const override { return uri_; }
    void run_script(const std::string& script, std::function<void(std::optional<std::string>)> done) override;

    // What the page would do.
    void page_posts(const std::string& text) { events_.message(uri_, text); }
    // A navigation the page starts: whether it stayed in the view (a refused one is handed out).
    bool page_navigates(const std::string& uri);
    bool press(const PageKey& key) { return events_.key_press(key); }
    void fail(const std::string& reason) { events_.failed(reason); }

    std::function<void(FakeWebView&, const std::string&)> on_post;
    // The answer run_script gives.
    std::function<std::optional<std::string>(const std::string&)> script_result;

    std::vector<std::string> posts;
    std::vector<Regions> regions;
    std::vector<std::string> scripts;

private:
    WebViewEvents& events_;
    std::string uri_;
    bool focused_ = false;
};

}  // namespace quillmarsh::platform::webview
