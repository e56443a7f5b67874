// The input thread with its production worker injecting into a private X server, as a viewer's
// events arrive: what a full-screen client sees is what was meant.

#include <gtest/gtest.h>

#include <cstdlib>

#include "input/input_service.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/records/input.hpp"
#include "quillmarsh/test_support/x_input_recorder.hpp"
#include "quillmarsh/test_support/xvfb.hpp"

namespace quillmarsh {
namespace {

using namespace records::input;
using test_support::XRecordedEvent;
using Kind = XRecordedEvent::Kind;

class InputAcceptanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb);
        ::setenv("DISPLAY", xvfb->display().c_str(), 1);
        ::unsetenv("QUILLMARSH_DISABLE_INPUT");
        recorder = test_support::XInputRecorder::open(xvfb->display());
        ASSERT_TRUE(recorder);
        auto spawned = host::input::spawn_input_thread();
        ASSERT_TRUE(spawned);
        service = *spawned;
    }

    void send(const records::InputMessage& message) {
        service->submit(*json::parse(records::serialize_input_message(message)), ++sequence);
    }

    std::optional<test_support::Xvfb> xvfb = test_support::Xvfb::start(1920, 1080);
    std::optional<test_support::XInputRecorder> recorder;
    std::shared_ptr<host::input::InputService> service;
    std::uint64_t sequence = 0;
};

TEST_F(InputAcceptanceTest, PointerKeysAndCharactersReachTheDisplay) {
    send(MouseMove{0.5, 0.25});
    auto moved = recorder->next(Kind::Motion);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->x, 960);
    EXPECT_EQ(moved->y, 270);

    send(MouseDown{0, -1, -1});
    send(MouseUp{0, -1, -1});
    auto clicked = recorder->next(Kind::Button);
    ASSERT_TRUE(clicked);
    EXPECT_EQ(clicked->button, 1u);

    send(Wheel{0, 80});
    for (int click = 0; click < 2; ++click) {
        auto wheel = recorder->next(Kind::Button);
        ASSERT_TRUE(wheel);
        EXPECT_EQ(wheel->button, 5u);
    }

    struct Typed {
        std::vector<records::InputMessage> events;
        const char* text;
    };
    const std::vector<Typed> typed{
        {{KeyDown{"KeyA", "a"}, KeyUp{"KeyA", "a"}}, "a"},
        {{KeyDown{"ShiftLeft", "Shift"}, KeyDown{"KeyA", "A"}, KeyUp{"KeyA", "A"}, KeyUp{"ShiftLeft", "Shift"}}, "A"},
        {{KeyDown{"Unknown", "\xC3\xA9"}, KeyUp{"Unknown", "\xC3\xA9"}}, "\xC3\xA9"},
        {{KeyDown{"Unknown", "\xF0\x9F\x98\x80"}, KeyUp{"Unknown", "\xF0\x9F\x98\x80"}}, "\xF0\x9F\x98\x80"},
    };
    for (const auto& t : typed) {
        for (const auto& event : t.events) send(event);
        auto key = recorder->next(Kind::Key);
        ASSERT_TRUE(key) << t.text;
        EXPECT_EQ(key->text, t.text);
    }
}

}  // namespace
}  // namespace quillmarsh
