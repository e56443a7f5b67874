#include <SDL.h>
#include <gtest/gtest.h>

#include "gamepads/gamepad_poller.hpp"

namespace quillmarsh::viewer::gamepads {
namespace {

class OneSession final : public GamepadSurroundings {
public:
    std::vector<records::input::Gamepad> sent;
    bool session_running() override { return true; }
    bool gamepads_allowed() override { return true; }
    bool window_active() override { return true; }
    void send(records::InputMessage m) override { sent.push_back(std::get<records::input::Gamepad>(m)); }
};

TEST(SdlGamepads, VirtualControllerSouthAndLeftStickUp) {
    auto library = platform::gamepad::open_gamepad_library();
    ASSERT_TRUE(library) << library.error().chain_text();
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Quillmarsh Test Pad";
    const int device = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(device, 0) << SDL_GetError();
    SDL_Joystick* joystick = SDL_JoystickOpen(device);
    ASSERT_NE(joystick, nullptr) << SDL_GetError();
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -32768);

    OneSession session;
    {
        GamepadPoller poller(**library, session);
        poller.pass(std::chrono::steady_clock::now());
    }
    ASSERT_EQ(session.sent.size(), 1u);
    EXPECT_EQ(session.sent[0].i, 0);
    EXPECT_EQ(session.sent[0].b.at(0), 1.0f);
    EXPECT_EQ(session.sent[0].a.at(1), -1.0f);
    EXPECT_EQ(session.sent[0].a.at(0), 0.0f);
    SDL_JoystickClose(joystick);
    SDL_JoystickDetachVirtual(device);
    library->reset();
}

}  // namespace
}  // namespace quillmarsh::viewer::gamepads
