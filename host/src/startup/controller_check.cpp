#include "startup/controller_check.hpp"

#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "gamepad/passthrough_thread.hpp"
#include "quillmarsh/common/overloaded.hpp"
#include "quillmarsh/records/settings.hpp"

namespace quillmarsh::host::controller_check {
namespace {

constexpr std::size_t kButtons = 17;
constexpr std::size_t kAxes = 4;
constexpr std::size_t kPlayStationSkippedButton = 8;

struct PadState {
    std::array<float, kButtons> buttons{};
    std::array<float, kAxes> axes{};
};

PadState pressing(std::size_t button) {
    PadState state;
    state.buttons[button] = 1.0f;
    return state;
}

PadState moving(std::size_t axis, float value) {
    PadState state;
    state.axes[axis] = value;
    return state;
}

records::AttachResult attach_record(const host::ports::GamepadAttachResult& result) {
    namespace r = host::ports::gamepad_result;
    return std::visit(overloaded{
                          [](const r::Ready& ready) -> records::AttachResult { return records::attach::Ready{ready.slot, ready.player}; },
                          [](const r::Unavailable& unavailable) -> records::AttachResult {
                              return records::attach::Unavailable{unavailable.reason};
                          },
                          [](const r::Failed& failed) -> records::AttachResult {
                              return records::attach::Failed{failed.slot, failed.reason};
                          },
                      },
                      result);
}

}  // namespace

ControllerCheckPorts ControllerCheckPorts::system() {
    return ControllerCheckPorts{
        .bus =
            [](gamepad::AttachCallback on_event) {
                return gamepad::passthrough_thread_sink(
                    [on_event = std::move(on_event)] { return gamepad::system_passthrough_ports(on_event); });
            },
        .sleep = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); },
        .error_line = [](std::string_view line) { std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data()); }};
}

Result<void> run_controller_check(std::string_view kind, const ControllerCheckPorts& ports) {
    const bool playstation = kind == "ps";
    // Heard on the thread "gamepads".
    auto attached = std::make_shared<std::atomic<bool>>(false);
    auto error_line = ports.error_line;
    gamepad::GamepadPassthrough pads(ports.bus([attached, error_line](host::ports::GamepadAttachResult result) {
        if (std::holds_alternative<host::ports::gamepad_result::Ready>(result)) {
            attached->store(true);
            return;
        }
        std::string line;
        records::append_attach_result(line, attach_record(result));
        error_line(line);
    }));
    auto apply = [&](const PadState& state) { pads.report(0, state.buttons, state.axes, gamepad::Clock::now()); };

    pads.set_kind(0, playstation);  // a new passthrough is Xbox 360 already: only the other style asks
    apply(pressing(0));
    ports.sleep(kHoldWait);
    for (std::size_t button = 1; button <= 15; ++button) {
        if (playstation && button == kPlayStationSkippedButton) continue;
        apply(pressing(button));
        ports.sleep(kStepWait);
    }
    constexpr std::array<std::pair<std::size_t, float>, 4> kMoves{{{0, 1.0f}, {1, -1.0f}, {2, 1.0f}, {3, -1.0f}}};
    for (const auto& [axis, value] : kMoves) {
        apply(moving(axis, value));
        ports.sleep(kStepWait);
    }
    pads.end();
    ports.sleep(kEndWait);
    if (!attached->load()) return fail("no controller: Xbox 360 via ViGEmBus");
    return {};
}

}  // namespace quillmarsh::host::controller_check
