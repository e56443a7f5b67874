#include "win/window/window_settings.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quillmarsh::viewer::window {
namespace {

struct Fixture {
    ports::SessionHandle handle{std::nullopt, {}};
    WindowState state{handle};
    pacing::EvenMotionShared pacing;
    std::vector<std::string> log;
    InputEntryPoints input;
    Fixture() {
        input.release_modifier_keys = [this] { log.push_back("release modifiers"); };
        input.refresh_window_state = [this] { log.push_back("refresh"); };
    }
    void apply(std::initializer_list<std::pair<const char*, json::Value>> members) {
        json::Value s = json::Object{};
        for (const auto& [k, v] : members) s.set(k, v);
        apply_window_settings(state, s, input, pacing);
    }
};

TEST(ApplyWindowSettings, MouseSpeedKeepsItsRemaindersUntilItChanges) {
    struct Case {
        const char* name;
        json::Value speed;
        double expected;
    };
    const Case cases[] = {
        {"a number", 1.5, 1.5},
        {"an integer", 2, 2.0},
        {"missing keeps motion", json::Value(), 1.0},
        {"zero keeps motion", 0, 1.0},
        {"negative", -3, 1.0},
        {"text", "fast", 1.0},
    };
    for (const auto& c : cases) {
        Fixture f;
        if (c.speed.is_null()) {
            f.apply({});
        } else {
            f.apply({{"mouseSpeed", c.speed}});
        }
        EXPECT_EQ(f.state.mouse_speed, c.expected) << c.name;
    }
    Fixture f;
    f.apply({{"mouseSpeed", 1.5}});
    f.state.remainder_x = 0.25;
    f.apply({{"mouseSpeed", 1.5}});
    EXPECT_EQ(f.state.remainder_x, 0.25) << "unchanged speed";
    f.apply({{"mouseSpeed", 2.0}});
    EXPECT_EQ(f.state.remainder_x, 0.0) << "a new speed";
}

TEST(ApplyWindowSettings, KeyRemapsPointerModeAndMotion) {
    Fixture f;
    f.apply({{"swapCtrlCmd", true}, {"mouseMode", "relative"}, {"remoteCursor", true}, {"motion", "instant"}});
    EXPECT_TRUE(f.state.swap_ctrl_cmd);
    EXPECT_TRUE(f.state.click_locks);
    EXPECT_FALSE(f.state.mouse_mode_auto);
    EXPECT_TRUE(f.state.remote_cursor);
    EXPECT_FALSE(f.pacing.even_motion);
    EXPECT_EQ(f.pacing.even_delay_us, pacing::kNoDelay);
    f.state.pointer_locked = true;
    f.apply({{"mouseMode", "auto"}, {"motion", "even"}});
    EXPECT_FALSE(f.state.swap_ctrl_cmd) << "an empty value clears the remap";
    EXPECT_TRUE(f.state.mouse_mode_auto);
    EXPECT_FALSE(f.state.pointer_locked);
    EXPECT_TRUE(f.pacing.even_motion);
    EXPECT_EQ(f.log, (std::vector<std::string>{"release modifiers", "refresh", "release modifiers", "refresh"}));
}

}  // namespace
}  // namespace quillmarsh::viewer::window
