#pragma once

// A test's way into the page: a Unix socket whose every line is run as a script in the view, each
// answered with one line, the script's result as JSON ("null" when it threw). Served on the UI thread.

#include <memory>
#include <string>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/platform/web_view.hpp"

namespace quillmarsh::platform::webview {

class ScriptSocket {
public:
    static Result<std::unique_ptr<ScriptSocket>> listen(const std::string& path, WebView& view);
    ~ScriptSocket();

    struct State;

private:
    explicit ScriptSocket(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace quillmarsh::platform::webview
