// The session window's interface page in headless Chromium, its bridge stood in by the driver: the bar
// comes at the reveal command and goes by itself, each group's controls, clicked as a user clicks,
// post the bridge message they stand for, and the pan view toggle turns pan view off again.
#include <fmt/format.h>

#include "browser_suite.hpp"

namespace quillmarsh::tests::browser {
namespace {

using namespace std::chrono_literals;

class SessionPageBrowser : public BrowserSuite {
protected:
    void SetUp() override {
        BrowserSuite::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        auto started = TestServer::start(std::filesystem::path(QUILLMARSH_NATIVE_UI_FOLDER).parent_path());
        ASSERT_TRUE(started) << started.error().message();
        ui_server_ = std::move(*started);
        id_ = fresh_name("session-page");
        ASSERT_TRUE(chromium().open(ui_server_->url("native-ui/index.html?id=" + id_ + "&bridge=1")));
        ASSERT_TRUE(next_bridge_text(R"({"type":"ready")")) << "the page did not announce itself";
    }

    // The page's next bridge text after the last one taken that starts with `prefix`.
    std::optional<std::string> next_bridge_text(std::string_view prefix) {
        const auto found = chromium().wait_for(
            [&](const json::Value& r) {
                if (text_of(r, "page") != id_) return false;
                if (text_of(r, "type") == "pageerror") return true;
                const json::Value* n = r.find("n");
                return text_of(r, "type") == "bridge" && n && n->as_unsigned() && *n->as_unsigned() > taken_ &&
                       text_of(r, "text").starts_with(prefix);
            },
            10s);
        if (!found || text_of(*found, "type") == "pageerror") {
            if (found) ADD_FAILURE() << report_text(*found);
            return std::nullopt;
        }
        taken_ = *found->find("n")->as_unsigned();
        return text_of(*found, "text");
    }
    // The next action or settings message, skipping layouts.
    std::string next_command() {
        for (;;) {
            auto text = next_bridge_text("{");
            if (!text) return "(none)";
            if (!text->starts_with(R"({"type":"layout")")) return *text;
        }
    }
    bool done(std::string_view command, const std::string& argument) {
        const std::string type = command == "click" ? "clicked" : command == "press" ? "pressed" : "posted";
        if (!chromium().tell(fmt::format("{} {} {}", command, id_, argument))) return false;
        const auto report = chromium().wait_for(
            [&](const json::Value& r) {
                return text_of(r, "page") == id_ && (text_of(r, "type") == "pageerror" ||
                                                     (text_of(r, "type") == type && text_of(r, "argument") == argument));
            },
            10s);
        return report && text_of(*report, "type") == type;
    }
    bool click(const std::string& id) { return done("click", "#" + id); }
    bool post(const std::string& message) { return done("post", message); }

    std::unique_ptr<TestServer> ui_server_;
    std::string id_;
    std::uint64_t taken_ = 0;
};

TEST_F(SessionPageBrowser, TheRevealCommandBringsTheBarAndOnceConnectedItHidesByItself) {
    ASSERT_TRUE(post(R"({"type":"state","state":"connected"})"));
    ASSERT_TRUE(post(R"({"type":"command","action":"reveal"})"));
    EXPECT_TRUE(next_bridge_text(R"({"type":"layout","layout":{"regions":[{)")) << "the bar did not come";
    // The pointer is not over it: it goes, and the page leaves the whole picture to the video.
    EXPECT_TRUE(next_bridge_text(R"({"type":"layout","layout":{"regions":[])")) << "the bar stayed";
}

TEST_F(SessionPageBrowser, EachGroupsControlsPostTheirMessage) {
    // Not connected: the bar stays, with Reconnect in reach.
    ASSERT_TRUE(post(R"({"type":"state","state":"closed"})"));
    struct Row {
        const char* menu;  // clicked first when given (the zoom row keeps its menu open)
        const char* control;
        std::string sent;  // the message, or its beginning when it ends in "…"
    };
    const auto act = [](std::string_view name) { return fmt::format(R"({{"type":"action","action":{{"name":"{}"}}}})", name); };
    const std::vector<Row> rows{
        {"menu-connection", "btn-disconnect", act("disconnect")},
        {"menu-connection", "btn-reconnect", act("reconnect")},
        {"menu-connection", "btn-back-home", act("backToComputers")},
        {"menu-display", "btn-fullscreen", act("fullscreen")},
        {"menu-display", "btn-zoom-in", R"({"type":"action","action":{"name":"zoom","factor":1.25,…)"},
        {"", "btn-zoom-out", R"({"type":"action","action":{"name":"zoom","factor":0.8,…)"},
        {"", "btn-zoom-reset", act("zoomReset")},
        {"", "btn-pan-view", R"({"type":"action","action":{"name":"panView","on":true}})"},
        {"menu-input", "btn-relative-mouse", R"({"type":"settings","settings":{"mouseMode":"relative"},"changed":["mouseMode"]})"},
        {"menu-input", "btn-release-mouse", act("releaseMouse")},
        {"menu-input", "btn-release-keys", act("releaseKeys")},
        {"menu-input", "btn-focus-stream", act("focusStream")},
        {"menu-sound", "btn-mute", R"({"type":"settings","settings":{"mouseMode":"relative","muted":true},"changed":["muted"]})"},
        {"menu-files", "btn-receive-clipboard", act("receiveClipboard")},
        {"menu-files", "btn-choose-files", act("chooseFiles")},
        {"menu-files", "btn-receive-all", act("receiveAll")},
        {"menu-files", "btn-show-received", act("showReceivedFile")},
        {"menu-connection", "btn-close", act("close")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.control);
        if (*row.menu) ASSERT_TRUE(click(row.menu));
        ASSERT_TRUE(click(row.control));
        const std::string sent = next_command();
        if (row.sent.ends_with("…")) EXPECT_TRUE(sent.starts_with(row.sent.substr(0, row.sent.size() - 3))) << sent;
        else EXPECT_EQ(sent, row.sent);
    }
}

// The toggle reads the view the program posts (its numbers under `view`): with pan view on, a click
// asks for it off, and so does Escape, which the page's hint names.
TEST_F(SessionPageBrowser, PanViewTurnsOffFromItsToggleAndFromEscape) {
    ASSERT_TRUE(post(R"({"type":"state","state":"closed"})"));
    const std::string on = R"({"type":"action","action":{"name":"panView","on":true}})";
    const std::string off = R"({"type":"action","action":{"name":"panView","on":false}})";
    const std::string view = R"({"type":"view","view":{"zoom":1,"x":0,"y":0,"panView":true,"width":1280,"height":720}})";
    ASSERT_TRUE(click("menu-display"));
    ASSERT_TRUE(click("btn-pan-view"));
    EXPECT_EQ(next_command(), on);
    ASSERT_TRUE(post(view));
    ASSERT_TRUE(click("menu-display"));
    ASSERT_TRUE(click("btn-pan-view"));
    EXPECT_EQ(next_command(), off);
    // The hint's own button, and Escape.
    ASSERT_TRUE(click("btn-leave-pan"));
    EXPECT_EQ(next_command(), off);
    ASSERT_TRUE(done("press", "Escape"));
    EXPECT_EQ(next_command(), off);
}

}  // namespace
}  // namespace quillmarsh::tests::browser
