#include "win/window/session_window_ops.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "quillmarsh/platform/recording_window.hpp"
#include "win/window/window_fakes.hpp"

namespace quillmarsh::viewer::window {
namespace {

// The ops over a window whose input side logs what it is asked, with a session that records what reaches it.
struct Fixture {
    ports::SessionHandle handle{ports::SessionGrant{}, {}};
    WindowState state{handle};
    platform::window::RecordingWindow window;
    testing::RecordingShell shell;
    std::shared_ptr<testing::RecordingSession> session = std::make_shared<testing::RecordingSession>();
    std::vector<std::string> log;
    std::unique_ptr<SessionWindow> session_window;
    SessionWindowOps ops{state, window};

    Fixture() {
        const auto attempt = handle.begin_attempt({}, false);
        handle.attach(session, attempt->second, attempt->first);
        InputEntryPoints input;
        input.release_all_keys = [this] { log.push_back("release all keys"); };
        input.refresh_window_state = [this] { log.push_back(std::string("refresh") + (state.pointer_locked ? " locked" : " free")); };
        session_window = std::make_unique<SessionWindow>(state, window, shell, input, SessionWindowOptions{});
        ops.attach(*session_window, input, [](const json::Value&) {});
    }
    // The key edges that reached the session, as "kd ControlLeft".
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        for (const ports::InputMessage& m : session->inputs()) out.push_back(m.type + " " + *m.value.find("code")->as_string());
        return out;
    }
};

TEST(SessionWindowOps, APagesKeyCombinationGoesDownInOrderUpInReverseAndRemappedAsTypedKeys) {
    struct Case {
        const char* name;
        bool swap_ctrl_cmd, alt_cmd;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"no remap", false, false,
         {"kd ControlLeft", "kd AltLeft", "kd Delete", "ku Delete", "ku AltLeft", "ku ControlLeft"}},
        {"swapCtrlCmd", true, false, {"kd MetaLeft", "kd AltLeft", "kd Delete", "ku Delete", "ku AltLeft", "ku MetaLeft"}},
        {"altCmd wins", true, true, {"kd ControlLeft", "kd MetaLeft", "kd Delete", "ku Delete", "ku MetaLeft", "ku ControlLeft"}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.state.swap_ctrl_cmd = c.swap_ctrl_cmd;
        f.state.alt_cmd = c.alt_cmd;
        f.ops.press_keys({"ControlLeft", "AltLeft", "Delete"});
        EXPECT_EQ(f.keys(), c.sent) << c.name;
    }
}

TEST(SessionWindowOps, ReleasingKeysLetsTheWindowsKeysGoThenEveryModifierAsNamedWhateverTheRemap) {
    Fixture f;
    f.state.swap_ctrl_cmd = true;
    f.ops.release_held_keys();
    EXPECT_EQ(f.log, (std::vector<std::string>{"release all keys"}));
    EXPECT_EQ(f.keys(), (std::vector<std::string>{"ku ShiftLeft", "ku ShiftRight", "ku ControlLeft", "ku ControlRight", "ku AltLeft",
                                                "ku AltRight", "ku MetaLeft", "ku MetaRight"}));
}

TEST(SessionWindowOps, TheFileDialogAsksForFilesToSendWithThePointerFree) {
    Fixture f;
    f.state.pointer_locked = true;
    f.window.files = {"/tmp/a.bin", "/tmp/b.bin"};
    EXPECT_EQ(f.ops.choose_files(), f.window.files);
    EXPECT_EQ(f.log, (std::vector<std::string>{"refresh free"}));
    const auto calls = f.window.take_calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "choose files Files to send to the remote computer (4 GB each, up to 20 files) / Send"),
              calls.end());
}

}  // namespace
}  // namespace quillmarsh::viewer::window
