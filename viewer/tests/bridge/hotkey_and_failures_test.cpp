#include "bridge/hotkey_and_failures.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::viewer::bridge {
namespace {

TEST(ShellHotkey, CodesAndModifiers) {
    const HeldModifiers hot{.ctrl = true, .left_alt = true, .shift = true};
    struct Row {
        std::string_view code;
        HeldModifiers held;
        int index;
    } rows[] = {
        {"KeyS", hot, 0},
        {"KeyQ", hot, 10},
        {"KeyD", hot, 9},
        {"KeyS", {.ctrl = true, .left_alt = true, .shift = true, .right_alt = true}, 11},
        {"KeyS", {.ctrl = true, .left_alt = true, .shift = true, .windows = true}, 11},
        {"KeyS", {.ctrl = true, .shift = true}, 11},
        {"KeySx", hot, 11},
        {"Digit1", hot, 11},
        {"KeyB", hot, 11},
    };
    for (const Row& row : rows) EXPECT_EQ(match_shell_hotkey(row.code, row.held), row.index) << row.code;
}

TEST(FailureClass, AttemptTexts) {
    struct Row {
        std::string_view text;
        FailureReason reason;
    } rows[] = {
        {"Host busy with another viewer", FailureReason::HostBusy},
        {"The host did not answer in 15 s", FailureReason::HostUnreachable},
        {"No network path to the host", FailureReason::NatBlocked},
        {"could not reach the Realtime service", FailureReason::SignalingError},
        {"the Quillmarsh service refused", FailureReason::SignalingError},
        {"channel join timed out", FailureReason::SignalingError},
        {"the host busy", FailureReason::Unknown},
        {"", FailureReason::Unknown},
    };
    for (const Row& row : rows) EXPECT_EQ(classify_failure(row.text), row.reason) << row.text;
}

TEST(FailureClass, SessionEndTexts) {
    using End = std::pair<ConnectionState, std::optional<FailureReason>>;
    const End lost{ConnectionState::Failed, FailureReason::ConnectionLost};
    const End closed{ConnectionState::Closed, std::nullopt};
    EXPECT_EQ(classify_session_end("SIGNALING CLOSED by the host"), lost);
    EXPECT_EQ(classify_session_end("no network path left"), lost);
    EXPECT_EQ(classify_session_end("Connection closed"), lost);
    EXPECT_EQ(classify_session_end("the signaling closed"), closed);
    EXPECT_EQ(classify_session_end("bye"), closed);
    EXPECT_EQ(classify_session_end(""), closed);
}

}  // namespace
}  // namespace quillmarsh::viewer::bridge
