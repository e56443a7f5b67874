#include "gamepads/gamepad_poller.hpp"

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::viewer::gamepads {
namespace {

using namespace std::chrono_literals;
using records::input::Gamepad;

struct ScriptedController {
    std::array<double, 17> buttons{};
    std::array<double, 4> axes{};  // y up positive, as the library reports
    std::string name = "Xbox 360 Controller";
    std::optional<std::uint16_t> vendor = 0x045E;
};

class ScriptedLibrary final : public GamepadLibrary {
public:
    std::vector<std::pair<ControllerId, ScriptedController>> pads;
    void pump_events() override {}
    std::vector<ControllerId> connected() override {
        std::vector<ControllerId> ids;
        for (auto& [id, pad] : pads) ids.push_back(id);
        return ids;
    }
    double button(ControllerId id, int i) override { return pad(id).buttons[i]; }
    double axis(ControllerId id, int i) override { return pad(id).axes[i]; }
    std::string name(ControllerId id) override { return pad(id).name; }
    std::optional<std::uint16_t> vendor(ControllerId id) override { return pad(id).vendor; }
    ScriptedController& pad(ControllerId id) {
        for (auto& [k, p] : pads)
            if (k == id) return p;
        throw std::out_of_range("no pad");
    }
    void unplug(ControllerId id) {
        std::erase_if(pads, [&](const auto& p) { return p.first == id; });
    }
};

class FakeSession final : public GamepadSurroundings {
public:
    bool running = true, allowed = true, active = true;
    std::vector<Gamepad> sent;
    bool session_running() override { return running; }
    bool gamepads_allowed() override { return allowed; }
    bool window_active() override { return active; }
    void send(records::InputMessage m) override { sent.push_back(std::get<Gamepad>(m)); }
};

struct Rig {
    log::Capture capture;
    ScriptedLibrary library;
    FakeSession session;
    GamepadPoller poller{library, session};
    Instant now = Instant{} + 100s;
    std::vector<Gamepad> pass(std::chrono::milliseconds after = 8ms) {
        now += after;
        session.sent.clear();
        poller.pass(now);
        return session.sent;
    }
};

const Gamepad kGone0{0, {}, {}, std::nullopt};

TEST(GamepadState, ValuesAsTheHostTakesThem) {
    Rig rig;
    ScriptedController pad;
    pad.axes = {0, 1, 1.2, -0.333};
    pad.buttons[6] = 0.5;
    pad.buttons[0] = 0.333;
    pad.buttons[1] = 0.005;
    rig.library.pads.push_back({7, pad});
    auto sent = rig.pass();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].i, 0);
    EXPECT_EQ(sent[0].a, (std::vector<float>{0, -1, 1, 0.33f}));
    EXPECT_EQ(sent[0].b.size(), 17u);
    EXPECT_EQ(sent[0].b[6], 0.5f);
    EXPECT_EQ(sent[0].b[0], 0.33f);
    EXPECT_EQ(sent[0].b[1], 0.01f);
    EXPECT_EQ(sent[0].k, std::nullopt);
    EXPECT_TRUE(rig.capture.contains("controller 1: Xbox 360 Controller"));
}

TEST(GamepadState, PlayStationKinds) {
    EXPECT_TRUE(is_playstation_controller(0x054C, "Wireless Controller"));
    EXPECT_TRUE(is_playstation_controller(0x1234, "Sony DualSense Wireless"));
    EXPECT_TRUE(is_playstation_controller(std::nullopt, "DUALSHOCK 4"));
    EXPECT_TRUE(is_playstation_controller(std::nullopt, "PS5 Controller"));
    EXPECT_FALSE(is_playstation_controller(0x045E, "Xbox Series X Controller"));
}

TEST(GamepadPoller, StillControllerOnceASecondMovedAtOnce) {
    Rig rig;
    rig.library.pads.push_back({1, {}});
    EXPECT_EQ(rig.pass().size(), 1u);
    EXPECT_TRUE(rig.pass(500ms).empty());
    EXPECT_TRUE(rig.pass(492ms).empty());
    EXPECT_EQ(rig.pass(8ms).size(), 1u);
    rig.library.pad(1).axes[0] = 0.5;
    auto moved = rig.pass();
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].a[0], 0.5f);
}

TEST(GamepadPoller, UnpluggedControllerFreesItsSlot) {
    Rig rig;
    rig.library.pads.push_back({1, {}});
    rig.library.pads.push_back({2, {}});
    rig.pass();
    rig.library.unplug(1);
    EXPECT_EQ(rig.pass(), std::vector<Gamepad>{kGone0});
    EXPECT_EQ(rig.capture.count("controller 1 disconnected"), 1u);
    ScriptedController ps;
    ps.vendor = 0x054C;
    rig.library.pads.push_back({3, ps});
    auto sent = rig.pass();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].i, 0);
    EXPECT_EQ(sent[0].k, std::optional<std::string>("ps"));
    EXPECT_TRUE(rig.pass(1s).size() == 2u);  // both repeat; the second kept slot 1
    EXPECT_EQ(rig.session.sent[0].i, 1);
}

TEST(GamepadPoller, BackgroundPausesOnceAndResumesAtOnce) {
    Rig rig;
    rig.library.pads.push_back({1, {}});
    rig.pass();
    rig.session.active = false;
    EXPECT_EQ(rig.pass(), std::vector<Gamepad>{kGone0});
    EXPECT_TRUE(rig.pass(2s).empty());
    EXPECT_EQ(rig.capture.count("window in the background: controllers paused"), 1u);
    rig.session.active = true;
    auto back = rig.pass();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].b.size(), 17u);
}

TEST(GamepadPoller, FifthControllerWaitsForASlot) {
    Rig rig;
    for (ControllerId id = 1; id <= 5; ++id) rig.library.pads.push_back({id, {}});
    auto sent = rig.pass();
    ASSERT_EQ(sent.size(), 4u);
    for (std::uint8_t i = 0; i < 4; ++i) EXPECT_EQ(sent[i].i, i);
    rig.library.unplug(2);
    sent = rig.pass();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (Gamepad{1, {}, {}, std::nullopt}));
    EXPECT_EQ(sent[1].i, 1);
}

TEST(GamepadPoller, NothingWithoutSessionOrPermission) {
    Rig rig;
    rig.library.pads.push_back({1, {}});
    rig.session.allowed = false;
    EXPECT_TRUE(rig.pass().empty());
    rig.session.allowed = true;
    EXPECT_EQ(rig.pass().size(), 1u);
    rig.session.running = false;
    EXPECT_TRUE(rig.pass().empty());
    EXPECT_EQ(rig.poller.connected_count(), 1u);
    rig.session.running = true;
    auto fresh = rig.pass();
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0].i, 0);
}

}  // namespace
}  // namespace quillmarsh::viewer::gamepads

#include "gamepads/gamepad_thread.hpp"

namespace quillmarsh::viewer::gamepads {
namespace {

TEST(GamepadThread, LibraryThatDoesNotOpenIsLogged) {
    log::Capture capture;
    GamepadThreadOptions options;
    options.surroundings = std::make_shared<FakeSession>();
    options.open_library = []() -> Result<std::unique_ptr<GamepadLibrary>> { return fail("no joystick subsystem"); };
    gamepad_thread(std::move(options));
    EXPECT_TRUE(capture.contains("controllers unavailable: no joystick subsystem"));
}

TEST(GamepadThread, PollsUntilStopped) {
    auto session = std::make_shared<FakeSession>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto count = std::make_shared<std::atomic<std::size_t>>(0);
    auto* library = new ScriptedLibrary();
    library->pads.push_back({1, {}});
    GamepadThreadOptions options{session, [library] { return Result<std::unique_ptr<GamepadLibrary>>(std::unique_ptr<GamepadLibrary>(library)); },
                                 count, stop};
    std::thread thread([&] { gamepad_thread(options); });
    while (count->load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    stop->store(true);
    thread.join();
    EXPECT_EQ(count->load(), 1u);
    ASSERT_FALSE(session->sent.empty());
    EXPECT_EQ(session->sent[0].i, 0);
}

}  // namespace
}  // namespace quillmarsh::viewer::gamepads

#include "gamepads/gamepads_allowed.hpp"

namespace quillmarsh::viewer::gamepads {
namespace {

TEST(GamepadsAllowed, FromTheHostsStreamConfig) {
    records::control::StreamConfig config;
    EXPECT_TRUE(gamepads_allowed_by(config, false));
    EXPECT_FALSE(gamepads_allowed_by(config, true));
    config.controllers = false;
    EXPECT_FALSE(gamepads_allowed_by(config, false));
    config.controllers = true;
    EXPECT_TRUE(gamepads_allowed_by(config, true));
}

}  // namespace
}  // namespace quillmarsh::viewer::gamepads
