#include <gtest/gtest.h>

#include "quillmarsh/platform/web_view.hpp"

namespace quillmarsh::platform::webview {
namespace {

TEST(DispatchScript, TextGoesInOnlyAsAStringLiteral) {
    EXPECT_EQ(dispatch_script(R"({"a":1})"),
              R"(window.dispatchEvent(new MessageEvent("message",{data:JSON.parse("{\"a\":1}")}));)");
    // A text that tries to end the literal stays inside it.
    EXPECT_EQ(dispatch_script("\")});alert(1);//\n"),
              R"(window.dispatchEvent(new MessageEvent("message",{data:JSON.parse("\")});alert(1);//\n")}));)");
}

}  // namespace
}  // namespace quillmarsh::platform::webview
