#pragma once

// What the thread "gamepads" keeps of the virtual controllers: one bus connection, four slots with
// their queued reports, and the controllers that refused to unplug. Pure apart from the bus calls,
// the clock and the sleeps it is given, so tests drive it in virtual time.

#include <array>
#include <deque>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gamepad/gamepad_passthrough.hpp"
#include "ports/input.hpp"
#include "quillmarsh/platform/controller_bus.hpp"

namespace quillmarsh::host::gamepad {

inline constexpr std::size_t kQueuedReports = 64;
inline constexpr auto kButtonSpacing = std::chrono::milliseconds(16);

// Opens the bus, or says why controllers cannot work here.
using BusOpener = std::function<std::expected<platform::ControllerBus, std::string>()>;
using AttachCallback = ports::GamepadAttachCallback;

struct PassthroughPorts {
    BusOpener opener;
    AttachCallback on_event;  // may be empty
    std::function<Clock::time_point()> clock;
    std::function<void(Clock::duration)> sleep;
};

class PassthroughState {
public:
    explicit PassthroughState(PassthroughPorts ports) : ports_(std::move(ports)) {}

    void apply(const PadCommand& command, Clock::time_point now);
    // One pass of the thread: the deferred unplugs when due, then every due slot once.
    void serve(Clock::time_point now);
    // The earliest instant something waits for; none when only a command can bring work.
    std::optional<Clock::time_point> next_due() const;
    void remove_controller(std::uint8_t slot, std::string_view reason);
    // Removes every controller and closes the bus.
    void end_all();

private:
    struct PadSlot {
        std::optional<platform::BusTarget> target;
        std::deque<PadReport> queue;
        std::optional<Clock::time_point> plugged_at, due, last_sent_at, first_failure_at;
        std::uint16_t last_sent_buttons = 0;
        std::optional<PadReport> last_sent;
        bool player_known = false;
        std::uint8_t player = 0;
        bool sent_since_plug = false;
        bool failure_reported = false;
        std::uint8_t player_queries = 0;
    };
    struct Deferred {
        platform::BusTarget target;
        std::uint8_t slot = 0;
        bool warned = false;
    };

    // False when the bus could not be opened: nothing else is served in this pass.
    bool serve_slot(std::uint8_t slot, Clock::time_point now, Clock::time_point retry_at);
    bool plug_in(std::uint8_t slot, Clock::time_point now, Clock::time_point retry_at);
    void accepted(std::uint8_t slot, Clock::time_point sent_at);
    void refused(std::uint8_t slot, Clock::time_point sent_at, const platform::BusError& error);
    void reconnect(std::uint8_t failing, Clock::time_point sent_at);
    void unplug(platform::BusTarget target, std::uint8_t slot, bool warned);
    void send_event(ports::GamepadAttachResult event) const;

    PassthroughPorts ports_;
    std::optional<platform::ControllerBus> bus_;
    std::array<PadSlot, kSlots> slots_;
    std::vector<Deferred> deferred_;
    std::optional<Clock::time_point> deferred_due_;
    std::array<bool, kSlots> playstation_{};
    bool unavailable_ = false;
    std::uint8_t reconnects_ = 0;
};

}  // namespace quillmarsh::host::gamepad
