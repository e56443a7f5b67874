// A session's drop and the display jobs, on a simulated machine of one monitor.
#include "session/session_teardown.hpp"

#include <gtest/gtest.h>

#include "display/simulated_machine.hpp"
#include "input/input_service.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::host::session {
namespace {

using namespace std::chrono_literals;
namespace rt = runtime;
namespace displays = platform::displays;

struct OneMonitor {
    display::testing::ScopedMachine scoped{[] {
        displays::SimulatedDisplays m;
        m.monitors.push_back({.device_name = "\\\\.\\DISPLAY1",
                              .current = {.width = 1920, .height = 1080, .frequency = 60},
                              .primary = true,
                              .modes = {{.width = 1920, .height = 1080, .frequency = 60}, {.width = 1280, .height = 720, .frequency = 60}}});
        return m;
    }()};
    static std::uint32_t width() { return displays::current_display_mode("\\\\.\\DISPLAY1")->width; }
};

std::shared_ptr<display::SessionDisplay> session_display() {
    auto display = std::make_shared<display::SessionDisplay>();
    display->state.window_places.shared->sleep = [](std::chrono::milliseconds) {};
    return display;
}

rt::awaitable<void> match_then_drop(std::unique_ptr<HostSession> session, bool& matched, bool& restored_before_release,
                                    rt::Receiver<ports::InputRequest>& input) {
    auto display = session->session_display;
    auto matching = rt::blocking([display] { return match_display_job(display, 0, 1280, 720, 1080); });
    auto outcome = co_await std::move(matching);
    matched = outcome.result && outcome.changed && OneMonitor::width() == 1280;
    session.reset();  // dropped without close_session
    auto request = rt::timeout(1s, input.recv());
    auto released = co_await std::move(request);
    restored_before_release = released && *released && std::holds_alternative<ports::InputCommand>(**released) &&
                              OneMonitor::width() == 1920;
}

// The drop puts the desktop back off the dropping thread, then lets go of held input; the session
// display's other holders keep nothing to undo.
TEST(SessionTeardown, TheDropRestoresTheDisplayWithoutCloseSession) {
    OneMonitor machine;
    auto [tx, rx] = rt::bounded<ports::InputRequest>(8);
    auto [notices, unused] = rt::broadcast<ports::ClipboardNotice>(1);
    auto session = std::make_unique<HostSession>();
    session->session_display = session_display();
    session->input = std::make_shared<input::InputService>(tx, std::make_shared<std::atomic<std::uint64_t>>(0), notices);
    auto ending = session->session_ending;
    auto display = session->session_display;
    bool matched = false, restored_before_release = false;
    {
        rt::VirtualClock clock;
        clock.set_auto_advance(true);
        rt::Runtime runtime({.worker_threads = 0});
        runtime.block_on(match_then_drop(std::move(session), matched, restored_before_release, rx));
    }
    EXPECT_TRUE(matched);
    EXPECT_TRUE(restored_before_release);
    EXPECT_TRUE(ending->load());
    EXPECT_FALSE(display->state.change);
    EXPECT_EQ(displays::simulated_displays().changes_made, 2u);  // the match and one restore
}

}  // namespace
}  // namespace quillmarsh::host::session
