#include "input/pointer.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "input/pointer_rig.hpp"

namespace quillmarsh::viewer::input {
namespace {

namespace in = records::input;
using testing::PointerRig;

TEST(PointerMode, TruthTable) {
    struct Case {
        const char* name;
        PointerModeInputs in;
        PointerModeDecision out;
    };
    const PointerModeInputs hidden{.focused = true, .inside = true, .entered_at_ms = 1000, .now_ms = 1300,
                                   .auto_mode = true, .host_cursor_hidden = true};
    auto with = [](PointerModeInputs base, auto change) {
        change(base);
        return base;
    };
    const Case cases[] = {
        {"auto_after_dwell", hidden, {true, false}},
        {"auto_before_dwell", with(hidden, [](auto& i) { i.now_ms = 1299; }), {false, false}},
        {"auto_not_entered", with(hidden, [](auto& i) { i.entered_at_ms = 0; }), {false, false}},
        {"auto_outside", with(hidden, [](auto& i) { i.inside = false; }), {false, false}},
        {"auto_stays_relative_outside", with(hidden, [](auto& i) { i.inside = false, i.relative = true; }), {true, false}},
        {"auto_host_cursor_shown", with(hidden, [](auto& i) { i.host_cursor_hidden = false, i.relative = true; }), {false, false}},
        {"auto_released", with(hidden, [](auto& i) { i.released = true; }), {false, false}},
        {"absolute_mode", with(hidden, [](auto& i) { i.auto_mode = false; }), {false, false}},
        {"right_drag_any_mode", {.focused = true, .right_drag = true, .released = true}, {true, false}},
        {"right_drag_unfocused", {.right_drag = true}, {false, false}},
        {"locked", {.focused = true, .locked = true}, {true, true}},
        {"locked_but_released", {.focused = true, .released = true, .locked = true}, {false, true}},
        {"lock_lost_with_focus", {.locked = true}, {false, false}},
        {"lock_lost_to_interface", {.focused = true, .held_by_interface = true, .locked = true}, {false, false}},
        {"interface_holds", with(hidden, [](auto& i) { i.held_by_interface = true; }), {false, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(decide_pointer_mode(c.in), c.out) << c.name;
}

TEST(PointerInput, WheelSteps) {
    using D = PointerScroll::Direction;
    EXPECT_EQ(wheel_delta({D::Up}), (std::pair{0.0, -40.0}));
    EXPECT_EQ(wheel_delta({D::Down}), (std::pair{0.0, 40.0}));
    EXPECT_EQ(wheel_delta({D::Right}), (std::pair{40.0, 0.0}));
    EXPECT_EQ(wheel_delta({D::Left}), (std::pair{-40.0, 0.0}));
    EXPECT_EQ(wheel_delta({D::Smooth, 0.25, -0.1}), (std::pair{10.0, -0.1 * 40}));
}

TEST(PointerInput, SpeedRemaindersCarryOver) {
    std::vector<in::MouseRelative> sent;
    InputSender sender([&](records::InputMessage m) { sent.push_back(std::get<in::MouseRelative>(m)); });
    sender.set_speed(1.5);
    sender.send(in::MouseRelative{1, 1});
    sender.send(in::MouseRelative{1, 1});
    sender.send(in::MouseRelative{-0.5, 0});
    sender.set_speed(0.5);
    sender.send(in::MouseRelative{1, 1});
    sender.send(in::MouseRelative{1, 1});
    EXPECT_EQ(sent, (std::vector<in::MouseRelative>{{1, 1}, {2, 2}, {1, 1}}));
}

TEST(PointerInput, AutoModeGoesRelativeAfterTheDwell) {
    PointerRig rig;
    rig.pointer.set_host_cursor_hidden(true);
    rig.move(500, 350);
    EXPECT_EQ(rig.sent.front(), records::InputMessage(in::MouseMove{0.5, 0.5}));
    rig.window.now += 299;
    rig.move(501, 350);
    EXPECT_FALSE(rig.pointer.relative());
    rig.window.now += 1;
    rig.move(502, 350);
    EXPECT_TRUE(rig.pointer.relative());
    EXPECT_EQ(rig.window.modes, std::vector<bool>{true});
    EXPECT_TRUE(rig.capture.contains("pointer mode changed relative=true host_hidden=true"));
    // Moves are raw now; a click carries no position.
    const std::size_t before = rig.sent.size();
    rig.pointer.handle_motion({600, 350, false});
    rig.pointer.handle_raw_motion({3, -2});
    rig.pointer.handle_button({1, true, 600, 350});
    ASSERT_EQ(rig.sent.size(), before + 2);
    EXPECT_EQ(rig.sent[before], records::InputMessage(in::MouseRelative{3, -2}));
    EXPECT_EQ(rig.sent[before + 1], records::InputMessage(in::MouseDown{0, -1, -1}));
    // The host shows its cursor: absolute again at the next refresh.
    rig.pointer.handle_button({1, false, 600, 350});
    rig.pointer.set_host_cursor_hidden(false);
    rig.pointer.refresh_window_state();
    EXPECT_FALSE(rig.pointer.relative());
}

TEST(PointerInput, RightDragIsRelativeInAbsoluteMode) {
    PointerRig rig;
    rig.pointer.set_mouse_mode("absolute");
    rig.window.cursor = std::pair{500.0, 350.0};
    rig.pointer.handle_button({3, true, 500, 350});
    EXPECT_TRUE(rig.pointer.relative());
    EXPECT_TRUE(rig.window.capture_held);
    rig.pointer.handle_button({3, false, 500, 350});
    EXPECT_FALSE(rig.pointer.relative());
    EXPECT_FALSE(rig.window.capture_held);
    EXPECT_EQ(rig.sent, (std::vector<records::InputMessage>{in::MouseMove{0.5, 0.5}, in::MouseDown{2, 0.5, 0.5},
                                                            in::MouseUp{2, -1, -1}}));
}

TEST(PointerInput, ClickLocksInRelativeModeAndSideButtonsMap) {
    PointerRig rig;
    rig.pointer.set_mouse_mode("relative");
    rig.window.cursor = std::pair{100.0, 50.0};
    rig.pointer.handle_button({1, true, 100, 50});
    EXPECT_TRUE(rig.pointer.locked());
    EXPECT_TRUE(rig.pointer.relative());
    rig.pointer.handle_button({1, false, 100, 50});
    rig.pointer.handle_button({8, true, 100, 50});
    rig.pointer.handle_button({9, true, 100, 50});
    EXPECT_TRUE(rig.window.capture_held);
    EXPECT_EQ(rig.pointer.take_buttons(), (std::set<std::uint8_t>{3, 4}));
    EXPECT_FALSE(rig.window.capture_held);
    EXPECT_TRUE(rig.pointer.take_buttons().empty());
    EXPECT_EQ(rig.sent, (std::vector<records::InputMessage>{in::MouseMove{0, 0}, in::MouseDown{0, 0, 0}, in::MouseUp{0, -1, -1},
                                                            in::MouseDown{3, -1, -1}, in::MouseDown{4, -1, -1}}))
        << "the window sends the releases";
    rig.pointer.release_pointer();
    EXPECT_FALSE(rig.pointer.relative());
}

}  // namespace
}  // namespace quillmarsh::viewer::input
