#include "quillmarsh/json/write.hpp"
#include "quillmarsh/platform/web_view.hpp"

namespace quillmarsh::platform::webview {

std::string dispatch_script(std::string_view json_text) {
    // The text goes in as a string literal and is parsed by the page, so no text can become script.
    std::string script = "window.dispatchEvent(new MessageEvent(\"message\",{data:JSON.parse(";
    json::append_string(script, json_text);
    script += ")}));";
    return script;
}

}  // namespace quillmarsh::platform::webview
