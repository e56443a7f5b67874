// The session window's interface page in headless Chromium, its bridge stood in by the driver: the bar
// comes at the reveal command and goes by itself, each group's controls, clicked as a user clicks,
// post the bridge message they stand for, and the pan view toggle turns pan view off again; every setting
// is a labelled control whose words reach the bridge as the setting's value; transfers, statistics and
// the connection's state read as sentences and units.
#include <fmt/format.h>

#include "browser_suite.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/json/write.hpp"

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
        const std::string type = command == "click"    ? "clicked"
                                 : command == "press"  ? "pressed"
                                 : command == "select" ? "selected"
                                                       : "posted";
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
    bool select(const std::string& id, const std::string& option) { return done("select", "#" + id + " " + option); }
    // The page's answer to an expression, as JSON text; "(none)" when it did not answer.
    std::string evaluate(const std::string& expression) {
        // Numbered, so an earlier answer to the same expression is not taken for this one.
        const std::string asked = fmt::format("{} /* {} */", expression, ++asked_);
        if (!chromium().tell(fmt::format("eval {} {}", id_, asked))) return "(none)";
        const auto report = chromium().wait_for(
            [&](const json::Value& r) {
                return text_of(r, "page") == id_ && (text_of(r, "type") == "pageerror" ||
                                                     (text_of(r, "type") == "evaluated" && text_of(r, "argument") == asked));
            },
            10s);
        if (!report || text_of(*report, "type") != "evaluated") return "(none)";
        const json::Value* value = report->find("value");
        return value ? json::to_text(*value) : "null";
    }
    std::string text(const std::string& id) { return evaluate("document.getElementById('" + id + "').textContent"); }
    // The next settings message, parsed; a null value when none came.
    json::Value next_settings() {
        auto sent = next_bridge_text(R"({"type":"settings")");
        if (!sent) return json::Value();
        auto parsed = json::parse(*sent);
        return parsed ? *parsed : json::Value();
    }

    std::unique_ptr<TestServer> ui_server_;
    std::string id_;
    std::uint64_t taken_ = 0;
    int asked_ = 0;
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

// The settings as the program holds them when nothing was changed.
constexpr const char* kDefaults =
    R"({"accent":"brand","altCmd":false,"autoFullscreen":false,"bandwidth":"auto","captureMouse":false,)"
    R"("clipboardSync":true,"codec":"auto","dockBehavior":"slide","dockEdge":"top","dockOffset":0.5,"fps":120,)"
    R"("immersive":false,"matchScreen":false,"matchWindow":false,"monitor":null,"motion":"even","mouseMode":"auto",)"
    R"("mouseSpeed":1.0,"muteHost":true,"muted":false,"overlayStyle":"detailed","overlayX":0.0,"overlayY":1.0,)"
    R"("priority":"smoothness","receiveFiles":"ask","remoteCursor":true,"resolution":"auto","scaling":"fit",)"
    R"("statsOverlay":false,"swapCtrlCmd":false,"touchControl":"trackpad","videoPath":"standard","volume":1.0,)"
    R"("zoomAllDisplays":false,"futureKey":7})";

class SessionPageSettings : public SessionPageBrowser {
protected:
    void SetUp() override {
        SessionPageBrowser::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(post(fmt::format(R"({{"type":"init","state":"closed","settings":{},"capabilities":{{}}}})", kDefaults)));
        ASSERT_TRUE(post(R"({"type":"displays","list":[{"index":0,"name":"Left","width":1920,"height":1080,"x":0,"y":0,"scale":1,"primary":true},)"
                         R"({"index":1,"name":"Right","width":1920,"height":1080,"x":1920,"y":0,"scale":1,"primary":false}]})"));
        ASSERT_TRUE(post(R"({"type":"stream","stream":{"allDisplays":true,"layoutStatus":""}})"));
        ASSERT_TRUE(click("btn-settings"));
    }
};

// Each setting the settings file holds has one control, and nothing else (an unknown key stays unshown).
TEST_F(SessionPageSettings, EverySettingHasOneLabelledControlInItsGroup) {
    const std::string shown = evaluate(
        "[...document.querySelectorAll('#settings-list [id^=setting-]')].map(c => c.id.slice(8) + '=' + "
        "(c.labels && c.labels.length ? 'labelled' : 'bare')).sort().join(' ')");
    EXPECT_EQ(shown,
              "\"accent=labelled altCmd=labelled autoFullscreen=labelled bandwidth=labelled captureMouse=labelled "
              "clipboardSync=labelled codec=labelled dockBehavior=labelled dockEdge=labelled dockOffset=labelled "
              "fps=labelled immersive=labelled matchScreen=labelled matchWindow=labelled monitor=labelled "
              "motion=labelled mouseMode=labelled mouseSpeed=labelled muteHost=labelled muted=labelled "
              "overlayCorner=labelled overlayStyle=labelled priority=labelled receiveFiles=labelled "
              "remoteCursor=labelled resolution=labelled scaling=labelled statsOverlay=labelled "
              "swapCtrlCmd=labelled touchControl=labelled videoPath=labelled volume=labelled zoomAllDisplays=labelled\"");
    EXPECT_EQ(evaluate("[...document.querySelectorAll('#settings-list h3')].map(h => h.textContent).join(', ')"),
              "\"Connection, Display and zoom, Input, Sound, Clipboard & Files, Statistics, Settings\"");
    // Values as words: the motion choice reads as its notice does.
    EXPECT_EQ(evaluate("[...document.getElementById('setting-motion').options].map(o => o.text).join(' / ')"),
              "\"Even (frame pacing) / Instant\"");
    EXPECT_EQ(evaluate("document.getElementById('setting-volume').min + '..' + document.getElementById('setting-volume').max"),
              "\"0..1\"");
}

// A user's pick in each group reaches the bridge as the setting's value, of the kind the file keeps.
TEST_F(SessionPageSettings, EachPickReachesTheBridgeAsItsValue) {
    struct Row {
        const char* control;
        const char* option;  // the option's words; empty: a click (a checkbox) or, for a slider, the key pressed
        const char* key;
        const char* value;   // the JSON value sent
        const char* press = "";
    };
    const std::vector<Row> rows{
        {"setting-resolution", "720p", "resolution", "720"},
        {"setting-bandwidth", "20 Mbit/s", "bandwidth", "20"},
        {"setting-fps", "60 FPS", "fps", "60"},
        {"setting-priority", "Quality", "priority", R"("quality")"},
        {"setting-codec", "H.264", "codec", R"("h264")"},
        {"setting-motion", "Instant", "motion", R"("instant")"},
        {"setting-videoPath", "Data channel", "videoPath", R"("channel")"},
        {"setting-monitor", "All displays", "monitor", R"("all")"},
        {"setting-monitor", "Right", "monitor", "1"},
        {"setting-scaling", "Fill the window", "scaling", R"("fill")"},
        {"setting-matchWindow", "", "matchWindow", "true"},
        {"setting-autoFullscreen", "", "autoFullscreen", "true"},
        {"setting-mouseMode", "Relative", "mouseMode", R"("relative")"},
        {"setting-mouseSpeed", "1.5 ×", "mouseSpeed", "1.5"},
        {"setting-touchControl", "Direct touch", "touchControl", R"("direct")"},
        {"setting-remoteCursor", "", "remoteCursor", "false"},
        {"setting-swapCtrlCmd", "", "swapCtrlCmd", "true"},
        {"setting-volume", "", "volume", "0", "Home"},
        {"setting-muted", "", "muted", "true"},
        {"setting-muteHost", "", "muteHost", "false"},
        {"setting-clipboardSync", "", "clipboardSync", "false"},
        {"setting-receiveFiles", "Receive automatically", "receiveFiles", R"("auto")"},
        {"setting-statsOverlay", "", "statsOverlay", "true"},
        {"setting-overlayStyle", "Compact", "overlayStyle", R"("compact")"},
        {"setting-dockEdge", "Bottom", "dockEdge", R"("bottom")"},
        {"setting-dockBehavior", "Always visible", "dockBehavior", R"("visible")"},
        {"setting-accent", "Jade", "accent", R"("jade")"},
        {"setting-dockOffset", "", "dockOffset", "1", "End"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.control);
        if (*row.option) ASSERT_TRUE(select(row.control, row.option));
        else ASSERT_TRUE(click(row.control));
        // A slider takes the click's place first (a change only when that moved it); the key then moves it to its end.
        if (*row.press) ASSERT_TRUE(done("press", row.press));
        json::Value sent = next_settings();
        const auto sent_value = [&] {
            const json::Value* settings = sent.find("settings");
            const json::Value* value = settings ? settings->find(row.key) : nullptr;
            return value ? json::to_text(*value) : "(none)";
        };
        if (*row.press && sent_value() != row.value) sent = next_settings();
        const json::Value* settings = sent.find("settings");
        ASSERT_NE(settings, nullptr) << json::to_text(sent);
        const json::Value* value = settings->find(row.key);
        ASSERT_NE(value, nullptr) << json::to_text(sent);
        EXPECT_EQ(json::to_text(*value), row.value);
        EXPECT_EQ(json::to_text(*sent.find("changed")), fmt::format(R"(["{}"])", row.key));
        // The rest of the object goes along unchanged.
        EXPECT_EQ(json::to_text(*settings->find("futureKey")), "7");
    }
    // The corner sets both halves of the overlay's place at once.
    ASSERT_TRUE(select("setting-overlayCorner", "Top right"));
    const json::Value corner = next_settings();
    ASSERT_NE(corner.find("settings"), nullptr);
    EXPECT_EQ(json::to_text(*corner.find("settings")->find("overlayX")), "1");
    EXPECT_EQ(json::to_text(*corner.find("settings")->find("overlayY")), "0");
    EXPECT_EQ(json::to_text(*corner.find("changed")), R"(["overlayX","overlayY"])");
}

// The notices send the user to Settings, Clipboard & Files: Receive and Copy here are there.
TEST_F(SessionPageSettings, ClipboardAndFilesHoldsReceiveAndCopyHere) {
    EXPECT_EQ(evaluate("document.getElementById('set-copy-here').disabled"), "true");
    ASSERT_TRUE(post(R"({"type":"transfer","transfer":{"available":true,"syncSupported":true,"busy":false,"fileActive":false,)"
                     R"("status":"","report":1,"clipboardRevision":1,"text":"from there","image":null,"transfers":[],)"
                     R"("remoteFiles":[],"reveal":false}})"));
    ASSERT_TRUE(click("set-copy-here"));
    EXPECT_EQ(next_command(), R"({"type":"action","action":{"name":"copyHere","payload":{"mime":"text/plain","text":"from there"}}})");
    ASSERT_TRUE(click("set-receive-all"));
    EXPECT_EQ(next_command(), R"({"type":"action","action":{"name":"receiveAll"}})");
    ASSERT_TRUE(click("set-receive-clipboard"));
    EXPECT_EQ(next_command(), R"({"type":"action","action":{"name":"receiveClipboard"}})");
}

// One row per file: progress in units with speed and time left and Cancel while it runs; a finished row
// says so and can be dismissed; the panel closes.
TEST_F(SessionPageBrowser, TransfersShowProgressInUnitsAndFinishedRowsGo) {
    ASSERT_TRUE(post(R"({"type":"state","state":"closed"})"));
    ASSERT_TRUE(post(R"({"type":"transfer","transfer":{"available":true,"syncSupported":true,"busy":true,"fileActive":true,)"
                     R"("status":"","report":3,"clipboardRevision":1,"text":null,"image":null,"transfers":[)"
                     R"({"id":1,"name":"film.mkv","size":12000000,"bytes":3000000,"speed":1500000,"direction":"send","state":"active","error":null},)"
                     R"({"id":2,"name":"notes.txt","size":2048,"bytes":2048,"speed":0,"direction":"receive","state":"done","error":null},)"
                     R"({"id":3,"name":"big.iso","size":5000000000,"bytes":100,"speed":0,"direction":"receive","state":"error","error":"Disk full"}],)"
                     R"("remoteFiles":[{"name":"report.bin","size":4200000,"dir":false}],"reveal":false}})"));
    // A transfer that starts brings the panel.
    EXPECT_EQ(evaluate("document.getElementById('transfers').hidden"), "false");
    EXPECT_EQ(evaluate("[...document.querySelectorAll('#transfer-list .transfer-detail')].map(d => d.textContent).join(' | ')"),
              "\"3.0 MB of 12 MB · 1.5 MB/s · 6 s left | Received · 2.0 KB | Failed: Disk full\"");
    EXPECT_EQ(evaluate("[...document.querySelectorAll('#transfer-list button')].map(b => b.id).join(' ')"),
              "\"btn-cancel-1 btn-dismiss-2 btn-dismiss-3\"");
    EXPECT_EQ(evaluate("document.getElementById('transfer-progress-1').value / document.getElementById('transfer-progress-1').max"), "0.25");
    EXPECT_EQ(text("btn-receive-file-0"), "\"Receive report.bin (4.2 MB)\"");

    ASSERT_TRUE(click("btn-cancel-1"));
    EXPECT_EQ(next_command(), R"({"type":"action","action":{"name":"cancelTransfer","id":1}})");
    ASSERT_TRUE(click("btn-receive-file-0"));
    EXPECT_EQ(next_command(), R"({"type":"action","action":{"name":"receiveFile","index":0}})");
    ASSERT_TRUE(click("btn-dismiss-2"));
    EXPECT_EQ(evaluate("document.getElementById('transfer-2') === null && document.getElementById('transfer-3') !== null"), "true");
    ASSERT_TRUE(click("btn-close-transfers"));
    EXPECT_EQ(evaluate("document.getElementById('transfers').hidden"), "true");
    // The same state again (the next progress report) leaves it closed.
    ASSERT_TRUE(post(R"({"type":"transfer","transfer":{"available":true,"syncSupported":true,"busy":true,"fileActive":true,)"
                     R"("status":"","report":3,"clipboardRevision":1,"text":null,"image":null,"transfers":[)"
                     R"({"id":1,"name":"film.mkv","size":12000000,"bytes":6000000,"speed":1500000,"direction":"send","state":"active","error":null}],)"
                     R"("remoteFiles":[],"reveal":false}})"));
    EXPECT_EQ(evaluate("document.getElementById('transfers').hidden"), "true");
}

// The statistics read as words and units, and the sound is told once: an output error stands alone.
TEST_F(SessionPageBrowser, StatisticsReadAsWordsAndTellTheSoundOnce) {
    ASSERT_TRUE(post(R"({"type":"init","state":"connected","settings":{"statsOverlay":true},"capabilities":{}})"));
    ASSERT_TRUE(post(R"({"type":"audio","available":true})"));
    ASSERT_TRUE(post(R"({"type":"runtime","status":{"captureReady":true,"keyboard":"inactive","keyboardReason":null,)"
                     R"("fullscreenAvailable":true,"fullscreenError":null,"audioError":"No audio output device is available"}})"));
    ASSERT_TRUE(post(R"({"type":"stats","stats":{"fps":60,"bitrateKbps":12345,"rttMs":3.25,"jitterMs":null,"jitterBufferMs":null,)"
                     R"("decodeMs":null,"inputRttMs":null,"inputQueueMs":null,"inputInjectMs":null,"inputTimedOut":false,)"
                     R"("unmeasured":["decodeMs","inputRttMs"],"width":1280,"height":720,"codec":"H264","decoder":"libavcodec",)"
                     R"("path":"direct","packetsLost":4,"packetLossPct":0.5,"targetBitrateKbps":null,"hostFrameMs":null,)"
                     R"("hostCaptureQueueMs":null,"hostEncodeMs":null,"hostSendQueueMs":null,"encoder":"x264","fecPercent":null,)"
                     R"("framesRepaired":null,"audioBufferMs":40,"localCandidate":null,"remoteCandidate":null},"presentedFps":59,"pacingMs":null})"));
    EXPECT_EQ(evaluate("document.getElementById('stats').hidden"), "false");
    const std::string rows = evaluate(
        "[...document.querySelectorAll('#stats dt')].map(dt => dt.textContent + ': ' + dt.nextElementSibling.textContent).join(' | ')");
    for (const char* row : {"Picture: 1280 × 720 · H264 · libavcodec", "Frame rate: 60 fps received · 59 shown", "Bitrate: 12.3 Mbit/s",
                            "Round trip: 3.3 ms", "Path: Direct", "Decoding: Not measured", "Packets lost: 4 · 0.5 %",
                            "Input: Not measured by this host", "Sound: No audio output device is available"})
        EXPECT_NE(rows.find(row), std::string::npos) << row << " in " << rows;
    EXPECT_EQ(rows.find("Sound:"), rows.rfind("Sound:")) << rows;
    EXPECT_EQ(rows.find("Playing"), std::string::npos) << rows;
    // The statistics button turns the setting off, and the panel goes.
    ASSERT_TRUE(post(R"({"type":"command","action":"reveal"})"));
    ASSERT_TRUE(click("btn-stats"));
    const json::Value sent = next_settings();
    ASSERT_NE(sent.find("settings"), nullptr);
    EXPECT_EQ(json::to_text(*sent.find("settings")->find("statsOverlay")), "false");
    EXPECT_EQ(evaluate("document.getElementById('stats').hidden"), "true");
}

// Each state and failure reads as a sentence on the bar; the program's words stay out of it.
TEST_F(SessionPageBrowser, StatesAndFailuresReadAsSentences) {
    struct Row {
        const char* state;
        const char* reason;
        const char* detail;
        const char* sentence;
    };
    const std::vector<Row> rows{
        {"signaling", "null", "null", "Reaching the remote computer…"},
        {"connecting", "null", "null", "The remote computer answered. Finding a direct path…"},
        {"reconnecting", "null", "null", "Connection lost – reconnecting…"},
        {"failed", R"("host-busy")", R"("Host busy: another viewer")", "The remote computer is in another session. Try again when it ends."},
        {"failed", R"("connection-lost")", R"("No network path to the host")", "The connection to the remote computer was lost."},
        {"failed", R"("host-unreachable")", "null", "The remote computer did not answer. Check that it is on and online."},
        {"failed", "null", "null", "The connection could not be made."},
        {"closed", "null", R"("viewer left")", "The session ended."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sentence);
        ASSERT_TRUE(post(fmt::format(R"({{"type":"state","state":"{}","reason":{},"detail":{}}})", row.state, row.reason, row.detail)));
        EXPECT_EQ(evaluate("document.getElementById('toolbar').innerText.split('\\n')[0].trim()"), fmt::format("\"{}\"", row.sentence));
    }
}

}  // namespace
}  // namespace quillmarsh::tests::browser
