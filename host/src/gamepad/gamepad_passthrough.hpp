#pragma once

// The host side of the viewer's controllers: four slots whose reports become Xbox 360 reports,
// and the hand-over rules that keep a controller plugged for 120 s after its session.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "gamepad/pad_report.hpp"

namespace quillmarsh::host::gamepad {

using Clock = std::chrono::steady_clock;
inline constexpr std::size_t kSlots = 4;
inline constexpr auto kRestWindow = std::chrono::seconds(120);
inline constexpr auto kReportSilence = std::chrono::seconds(4);

namespace command {
struct Retry {
    friend bool operator==(const Retry&, const Retry&) = default;
};
struct Rest {
    std::uint8_t slot = 0;
    friend bool operator==(const Rest&, const Rest&) = default;
};
struct Report {
    std::uint8_t slot = 0;
    PadReport report;
    friend bool operator==(const Report&, const Report&) = default;
};
struct Kind {
    std::uint8_t slot = 0;
    bool playstation = false;
    friend bool operator==(const Kind&, const Kind&) = default;
};
struct Remove {
    std::uint8_t slot = 0;
    std::string reason;
    friend bool operator==(const Remove&, const Remove&) = default;
};
struct End {
    friend bool operator==(const End&, const End&) = default;
};
}  // namespace command
using PadCommand = std::variant<command::Retry, command::Rest, command::Report, command::Kind, command::Remove, command::End>;
// Hands one command to whatever drives the virtual controllers; never blocks.
using PadCommandSink = std::function<void(PadCommand)>;

class GamepadPassthrough {
public:
    explicit GamepadPassthrough(PadCommandSink sink) : sink_(std::move(sink)) {}

    void report(std::uint8_t slot, std::span<const float> buttons, std::span<const float> axes, Clock::time_point now);
    void rest(std::uint8_t slot, Clock::time_point now, std::string_view reason);
    void tick(Clock::time_point now);
    void set_kind(std::uint8_t slot, bool playstation);
    void neutralise_all();
    void retry() { sink_(command::Retry{}); }
    // Clears every slot and ends the virtual controllers.
    void end();
    bool timers_armed() const;

private:
    struct Slot {
        std::optional<Clock::time_point> last_report_at;
        std::optional<Clock::time_point> rest_deadline;
        std::optional<PadReport> last_report;
        bool playstation = false;
    };
    PadCommandSink sink_;
    std::array<Slot, kSlots> slots_{};
};

}  // namespace quillmarsh::host::gamepad
