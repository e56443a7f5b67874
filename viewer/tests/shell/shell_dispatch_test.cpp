#include "shell_fakes.hpp"

namespace quillmarsh::viewer::shell {
namespace {

using testing::ShellFixture;

std::string act(std::string_view action) { return R"({"type":"action","action":)" + std::string(action) + "}"; }

TEST(ShellDispatch, InputOnlyWhileConnected) {
    ShellFixture f;
    f.ready();
    f.shell->on_connection_event(ports::event::Reconnecting{});
    f.page_message(act(R"({"name":"input","input":{"t":"kd","code":"KeyA","key":"a"}})"));
    EXPECT_TRUE(f.session.sent.empty());
    f.shell->on_connection_event(ports::event::Connected{});
    f.page_message(act(R"({"name":"input","input":{"t":"kd","code":"KeyA","key":"a"}})"));
    ASSERT_EQ(f.session.sent.size(), 1u);
    EXPECT_EQ(f.session.sent[0].type, "kd");
}

TEST(ShellDispatch, OpenUrlOnlyForWebAddresses) {
    ShellFixture f;
    f.ready();
    f.page_message(act(R"({"name":"openUrl","url":"ftp://example.com/x"})"));
    f.page_message(act(R"x({"name":"openUrl","url":"javascript:alert(1)"})x"));
    EXPECT_EQ(f.calls.count("open_external https://example.com/a"), 0u);
    f.page_message(act(R"({"name":"openUrl","url":"HTTPS://Example.com/a"})"));
    EXPECT_EQ(f.calls.count("open_external https://example.com/a"), 1u);
    std::size_t opened = 0;
    for (const auto& c : f.calls.log) opened += c.starts_with("open_external");
    EXPECT_EQ(opened, 1u);
}

TEST(ShellDispatch, WheelAndPointerGoToTheViewInPanView) {
    ShellFixture f;
    f.ready();
    f.page_message(act(R"({"name":"wheel","x":0,"y":0,"dx":1,"dy":2})"));
    EXPECT_EQ(f.window.wheels.size(), 1u);
    f.page_message(act(R"({"name":"panView","on":true})"));
    f.page_message(act(R"({"name":"wheel","x":0,"y":0,"dx":1,"dy":2})"));
    EXPECT_EQ(f.window.wheels.size(), 1u);
    f.page_message(act(R"({"name":"pointer","kind":"down","x":1,"y":1})"));
    EXPECT_TRUE(f.window.pointers.empty());
    f.page_message(act(R"({"name":"panView","on":false})"));
    f.page_message(R"({"type":"layout","layout":{"scale":2}})");
    f.page_message(act(R"({"name":"pointer","kind":"move","x":10,"y":20})"));
    ASSERT_EQ(f.window.pointers.size(), 1u);
    EXPECT_EQ(f.window.pointers[0], (std::pair<double, double>{20, 40}));
}

TEST(ShellDispatch, FocusUiWaitsForTheFirstLayout) {
    ShellFixture f;
    f.ready();
    f.shell->set_view_size(800, 600, f.window);
    f.page_message(act(R"({"name":"focusUi"})"));
    EXPECT_EQ(f.calls.count("focus_interface"), 0u);
    f.page_message(R"({"type":"layout","layout":{"regions":[{"x":0,"y":0,"width":100,"height":40}]}})");
    EXPECT_EQ(f.calls.count("focus_interface"), 1u);
    ASSERT_FALSE(f.window.regions.empty());
    EXPECT_EQ(f.window.regions.back().kind, InterfaceRegions::Kind::Rects);
}

TEST(ShellDispatch, UpdateOnlyWithTheCapability) {
    ShellFixture f;
    f.ready();
    f.page_message(act(R"({"name":"update"})"));
    EXPECT_EQ(f.calls.count("open_update_window"), 1u);
    f.page_message(act(R"({"name":"update","x":1})"));
    EXPECT_EQ(f.calls.count("open_update_window"), 1u);
}

}  // namespace
}  // namespace quillmarsh::viewer::shell

namespace quillmarsh::viewer::shell {
namespace {

TEST(ShellDispatch, HomeActionsNeedTheHomePart) {
    const std::string connect = act(R"({"name":"connect","device":"0f8fad5b-d9cb-469f-a165-70867728950e"})");
    ShellFixture plain;
    plain.ready();
    plain.page_message(connect);
    plain.page_message(act(R"({"name":"signIn"})"));
    EXPECT_EQ(plain.calls.count("start_browser_sign_in"), 0u);
    ShellFixture f(json::Value(json::Object{}), true, true);
    f.ready();
    EXPECT_EQ(f.calls.count("page_ready"), 1u);
    EXPECT_NE(f.window.posted.front().find(R"("home":{)"), std::string::npos);
    f.page_message(connect);
    f.page_message(act(R"({"name":"connect","device":"0F8FAD5B-D9CB-469F-A165-70867728950E"})"));
    EXPECT_EQ(f.calls.count("connect 0f8fad5b-d9cb-469f-a165-70867728950e"), 1u);
    f.page_message(act(R"({"name":"signIn"})"));
    EXPECT_EQ(f.calls.count("open_external https://quillmarsh.test/sign-in?code=1"), 1u);
    f.home->pending = false;
    f.deliver();
    EXPECT_EQ(f.calls.count("show_window"), 1u);
}

}  // namespace
}  // namespace quillmarsh::viewer::shell
