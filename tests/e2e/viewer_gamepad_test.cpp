// The viewer's controllers end to end: one of SDL's virtual joysticks in this process, read by the
// session window's `gamepads` thread, whose states go through the window's session handle to a session
// with quillmarsh-host run. The host plugs a controller into its simulated bus, logs it, and answers
// `gamepad` "ready" for slot 0. Everything lives in a private network namespace, since neither side
// gathers loopback candidates.

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "grant/connect_link.hpp"
#include "grant/link_check.hpp"
#include "ports/session_handle.hpp"
#include "quillmarsh/records/input.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "quillmarsh/test_support/headless_viewer_test.hpp"
#include "session/connect_session.hpp"
#include "win/window/session_devices.hpp"
#include "win/window/window_state.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;
namespace ports = viewer::ports;

// A controller as SDL's game-controller API sees it, with the south button held and the left stick
// pushed fully up.
class VirtualPad {
public:
    static std::unique_ptr<VirtualPad> plug_in() {
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return nullptr;
        auto pad = std::unique_ptr<VirtualPad>(new VirtualPad);
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "Quillmarsh Test Pad";
        pad->device_ = SDL_JoystickAttachVirtualEx(&desc);
        if (pad->device_ < 0) return nullptr;
        pad->joystick_ = SDL_JoystickOpen(pad->device_);
        if (pad->joystick_ == nullptr) return nullptr;
        SDL_JoystickSetVirtualButton(pad->joystick_, SDL_CONTROLLER_BUTTON_A, 1);
        SDL_JoystickSetVirtualAxis(pad->joystick_, SDL_CONTROLLER_AXIS_LEFTY, -32768);
        return pad;
    }

    ~VirtualPad() {
        if (joystick_ != nullptr) SDL_JoystickClose(joystick_);
        if (device_ >= 0) SDL_JoystickDetachVirtual(device_);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    }

private:
    VirtualPad() = default;
    int device_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

// What the session gives the window: the host's `gamepad` answers and the end.
class RecordingSink final : public ports::SessionSink {
public:
    void deliver_access_unit(ports::AccessUnit) override {}
    void deliver_audio_packet(std::vector<std::uint8_t>, std::uint16_t) override {}
    void deliver_session_event(ports::SessionEvent event) override {
        std::lock_guard guard(lock_);
        ended_ = ended_ || std::holds_alternative<ports::event::Ended>(event);
    }
    void deliver_control_message(records::ControlMessage message) override {
        std::lock_guard guard(lock_);
        if (const auto* pad = std::get_if<records::control::Gamepad>(&message)) answers_.push_back(*pad);
    }
    void report_unreachable(std::string) override {}

    std::vector<records::control::Gamepad> answers() const {
        std::lock_guard guard(lock_);
        return answers_;
    }
    bool ended() const {
        std::lock_guard guard(lock_);
        return ended_;
    }

private:
    mutable std::mutex lock_;
    std::vector<records::control::Gamepad> answers_;
    bool ended_ = false;
};

// The running session, noting each `gp` the window hands it on its way to the input task.
class RecordingSession final : public ports::Session {
public:
    explicit RecordingSession(std::unique_ptr<ports::Session> session) : session_(std::move(session)) {}
    void close_exchange() override { session_->close_exchange(); }
    void stop() override { session_->stop(); }
    void send_input(ports::InputMessage message) override {
        if (message.type == "gp") {
            auto read = records::read_input_message(message.value);
            if (read && std::holds_alternative<records::input::Gamepad>(*read)) {
                std::lock_guard guard(lock_);
                sent_.push_back(std::get<records::input::Gamepad>(*read));
            }
        }
        session_->send_input(std::move(message));
    }

    std::vector<records::input::Gamepad> sent() const {
        std::lock_guard guard(lock_);
        return sent_;
    }

private:
    std::unique_ptr<ports::Session> session_;
    mutable std::mutex lock_;
    std::vector<records::input::Gamepad> sent_;
};

class ViewerGamepad : public test_support::HeadlessViewerTest {
protected:
    void SetUp() override {
        HeadlessViewerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        environment["QUILLMARSH_SIMULATED_CONTROLLER_BUS"] = "1";
    }
};

TEST_F(ViewerGamepad, AVirtualJoystickBecomesAControllerOnTheHostsBusAndTheHostAnswersReady) {
    start_host(QUILLMARSH_HOST_PROGRAM);
    ASSERT_FALSE(HasFatalFailure());
    const std::string link = connect_link();
    auto linked = viewer::grant::parse_connect_link(link);
    ASSERT_TRUE(linked) << link;
    auto grant = viewer::grant::check_connect_link(*linked, viewer::grant::live_account_calls());
    ASSERT_TRUE(grant) << grant.error().chain_text();

    auto pad = VirtualPad::plug_in();
    ASSERT_TRUE(pad) << SDL_GetError();
    runtime::Runtime runtime({.worker_threads = 2});
    ports::SessionHandle handle(*grant, {});
    viewer::window::WindowState state(handle);
    state.active = true;
    viewer::window::SessionDevices devices(state);
    devices.start_gamepads();

    // One connection attempt as the window makes it.
    auto attempt = handle.begin_attempt({}, true);
    ASSERT_TRUE(attempt);
    auto target = handle.take_connect_target();
    ASSERT_TRUE(target) << target.error().chain_text();
    auto sink = std::make_shared<RecordingSink>();
    auto connect = viewer::session::connect_session_port();
    const ports::ConnectOptions options;
    auto connected = runtime.block_on(connect(*target, options, sink));
    ASSERT_TRUE(connected) << connected.error().chain_text() << client_log() << host_log();
    auto session = std::make_shared<RecordingSession>(std::move(*connected));
    handle.attach(session, attempt->second, attempt->first);

    const auto ready_for_slot_0 = [&] {
        for (const auto& answer : sink->answers()) {
            if (answer.slot == 0 && answer.state == records::control::kGamepadReady) return true;
        }
        return false;
    };
    EXPECT_TRUE(test_support::eventually(ready_for_slot_0, 20s)) << host_log();
    const std::vector<records::control::Gamepad> answers = sink->answers();
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers.front().slot, 0);
    EXPECT_EQ(answers.front().state, records::control::kGamepadReady);
    EXPECT_EQ(answers.front().player, 0) << "the first player";
    EXPECT_NE(host_log().find("controller 1 connected (Xbox 360 via ViGEmBus, player 1)"), std::string::npos) << host_log();

    // The south button and the left stick up, as the host takes them: b[0] 1, a[1] -1, no kind.
    const std::vector<records::input::Gamepad> sent = session->sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().i, 0);
    ASSERT_EQ(sent.front().b.size(), 17u);
    ASSERT_EQ(sent.front().a.size(), 4u);
    EXPECT_EQ(sent.front().b[0], 1.0f);
    EXPECT_EQ(sent.front().b[1], 0.0f);
    EXPECT_EQ(sent.front().a[0], 0.0f);
    EXPECT_EQ(sent.front().a[1], -1.0f);
    EXPECT_EQ(sent.front().k, std::nullopt);

    handle.shut_down();
    EXPECT_TRUE(test_support::eventually([&] { return sink->ended(); }));
    // Unplugged first, so the `gamepads` thread is SDL's last user as in the window, and gives back
    // what SDL keeps for that thread when it ends.
    pad.reset();
    stop_host();
}

}  // namespace
}  // namespace quillmarsh
