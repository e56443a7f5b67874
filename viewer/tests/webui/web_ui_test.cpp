// The session interface's wiring between the platform's web view (a fake firing its events from inside
// calls) and the shell.

#include <gtest/gtest.h>

#include "quillmarsh/platform/fake_web_view.hpp"
#include "shell/shell_fakes.hpp"
#include "win/webui/web_ui.hpp"

namespace quillmarsh::viewer::win::webui {
namespace {

using platform::webview::FakeWebView;
using platform::webview::PageKey;

struct WebUiFixture {
    shell::testing::ShellFixture shell;
    shell::WebViewEvents events{shell.shell, shell.window};
    FakeWebView* fake = nullptr;
    WebUi ui{events, shell.window, [this](platform::webview::WebViewEvents& own) {
                 auto view = std::make_unique<FakeWebView>(own, "https://quillmarsh.test/native-ui");
                 fake = view.get();
                 return view;
             }};
};

TEST(WebUi, PageMessagesReachTheShellAndItsAnswersThePage) {
    WebUiFixture f;
    // The page answers `init` with its first layout from inside the post.
    f.fake->on_post = [&](FakeWebView& view, const std::string& text) {
        if (text.starts_with(R"({"type":"init")"))
            view.page_posts(R"({"type":"layout","layout":{"regions":[{"x":0,"y":0,"width":100,"height":40}],"scale":2}})");
    };
    f.shell.shell->set_view_size(800, 600, f.shell.window);
    f.fake->page_posts(R"({"type":"ready","v":1,"page":"session interface 0.1.87"})");
    f.shell.deliver();
    ASSERT_GE(f.shell.posted("init"), 1u);
    for (const auto& text : f.shell.window.posted) f.ui.post_text(text);
    ASSERT_FALSE(f.fake->posts.empty());
    EXPECT_TRUE(f.fake->posts.front().starts_with(R"({"type":"init")"));
    ASSERT_FALSE(f.shell.window.regions.empty());
    f.ui.set_regions(f.shell.window.regions.back());
    ASSERT_EQ(f.fake->regions.size(), 1u);
    EXPECT_EQ(f.fake->regions[0].kind, platform::webview::Regions::Kind::Rects);
    ASSERT_EQ(f.fake->regions[0].rects.size(), 1u);
    EXPECT_EQ(f.fake->regions[0].rects[0].width, 200);
}

TEST(WebUi, NavigationsStayOnThePageOriginAndOnlyWebAddressesLeave) {
    WebUiFixture f;
    struct Case {
        const char* uri;
        bool stays;
        const char* opened;
    };
    const Case cases[] = {
        {"https://quillmarsh.test/native-ui/other", true, nullptr},
        {"about:blank", true, nullptr},
        {"https://elsewhere.test/page", false, "open_external https://elsewhere.test/page"},
        {"mailto:someone@quillmarsh.test", false, nullptr},
        {"file:///etc/passwd", false, nullptr},
    };
    for (const Case& c : cases) {
        const std::size_t before = f.shell.calls.log.size();
        EXPECT_EQ(f.fake->page_navigates(c.uri), c.stays) << c.uri;
        std::vector<std::string> opened;
        for (std::size_t i = before; i < f.shell.calls.log.size(); ++i)
            if (f.shell.calls.log[i].starts_with("open_external")) opened.push_back(f.shell.calls.log[i]);
        EXPECT_EQ(opened.size(), c.opened ? 1u : 0u) << c.uri;
        if (c.opened && !opened.empty()) EXPECT_EQ(opened[0], c.opened);
    }
}

TEST(WebUi, HotKeysAreKeptFromThePageAndRunOnTheFirstPressOnly) {
    WebUiFixture f;
    // X keycodes: 39 is S, 38 is A.
    const PageKey hotkey{.x_keycode = 39, .ctrl = true, .alt = true, .shift = true};
    PageKey repeat = hotkey;
    repeat.repeat = true;
    PageKey alt_gr = hotkey;
    alt_gr.alt_gr = true;
    EXPECT_TRUE(f.fake->press(hotkey));
    EXPECT_TRUE(f.fake->press(repeat));
    EXPECT_FALSE(f.fake->press(alt_gr));
    EXPECT_FALSE(f.fake->press({.x_keycode = 38}));
    EXPECT_FALSE(f.fake->press({.x_keycode = 39, .ctrl = true, .shift = true}));
    // Ctrl+Alt+Shift+S shows the native menu while no page is ready.
    EXPECT_EQ(f.shell.calls.count("show_native_menu"), 1u);
}

TEST(WebUi, FailureHandsTheSessionToTheNativeMenu) {
    WebUiFixture f;
    f.fake->fail("the web view's process failed (1)");
    EXPECT_EQ(f.shell.shell->ui_state(), shell::UiState::Kind::NativeMenu);
}

}  // namespace
}  // namespace quillmarsh::viewer::win::webui
