#include "quillmarsh/platform/fake_web_view.hpp"

namespace quillmarsh::platform::webview {

void FakeWebView::post_json(const std::string& json_text) {
    posts.push_back(json_text);
    if (on_post) on_post(*this, json_text);
}

void FakeWebView::set_regions(const Regions& next) {
    regions.push_back(next);
}

void FakeWebView::run_script(const std::string& script, std::function<void(std::optional<std::string>)> done) {
    scripts.push_back(script);
    done(script_result ? script_result(script) : std::nullopt);
}

bool FakeWebView::page_navigates(const std::string& uri) {
    if (events_.navigation_allowed(uri)) {
        uri_ = uri;
        return true;
    }
    events_.handed_out(uri);
    return false;
}

}  // namespace quillmarsh::platform::webview
