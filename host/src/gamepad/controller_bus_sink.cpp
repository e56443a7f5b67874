#include "gamepad/controller_bus_sink.hpp"

#include <array>
#include <memory>

#include "quillmarsh/platform/controller_bus.hpp"

namespace quillmarsh::host::gamepad {
namespace {

enum class SlotState { Unplugged, Plugged, Refused };

struct Bus {
    std::function<void(Result<void>)> attached;
    std::array<SlotState, kSlots> slots{};

    void operator()(const command::Report& report) {
        SlotState& state = slots[report.slot % kSlots];
        if (state != SlotState::Unplugged) return;
        if (platform::controller_bus_available()) {
            state = SlotState::Plugged;
            attached({});
        } else {
            state = SlotState::Refused;
            attached(fail("could not plug in a virtual controller: the controller bus driver is not installed"));
        }
    }
    void operator()(const command::Remove& remove) { slots[remove.slot % kSlots] = SlotState::Unplugged; }
    void operator()(const command::End&) { slots.fill(SlotState::Unplugged); }
    template <class Other>
    void operator()(const Other&) {}
};

}  // namespace

PadCommandSink controller_bus_sink(std::function<void(Result<void>)> attached) {
    auto bus = std::make_shared<Bus>(Bus{.attached = std::move(attached)});
    return [bus](PadCommand command) { std::visit(*bus, command); };
}

}  // namespace quillmarsh::host::gamepad
