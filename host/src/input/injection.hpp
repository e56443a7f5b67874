#pragma once

// Turns the viewer's keyboard and mouse events into input records and keeps what lasts between
// them: held keys and buttons, motion and wheel remainders, and the screen geometry.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "display/monitors.hpp"
#include "input/key_for_code.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/platform/send_input.hpp"
#include "quillmarsh/records/input_values.hpp"

namespace quillmarsh::host::input {

// Written into every record the host builds, so its own input can be told apart.
inline constexpr std::uintptr_t kInjectedExtraInfo = 100;
inline constexpr std::size_t kMaxHeldKeys = 64;

using Clock = std::chrono::steady_clock;
// Sends one batch of records; an input error when not all went out.
using BatchSender = std::function<Result<void>(std::span<const platform::Input>)>;

struct ScreenGeometry {
    std::int32_t primary_width = 1920, primary_height = 1080;
    std::vector<display::MonitorEntry> displays;
};
using GeometrySource = std::function<ScreenGeometry()>;

// The machine's geometry: the primary monitor's size and, unless QUILLMARSH_SYNTHETIC is set, every monitor.
ScreenGeometry read_screen_geometry();
// The batch sender of plain desktop input and the synthesis helper: all records or the refusal text.
Result<void> send_all_records(std::span<const platform::Input> records);

enum class CaptureMode : std::uint32_t { None = 0, OneDisplay = 1, AllDisplays = 2 };

class Injection {
public:
    Injection(BatchSender batch, BatchSender helper, GeometrySource geometry, Clock::time_point now);

    // Keyboard and mouse events; others inject nothing. Dropped events are no error.
    Result<void> inject_event(const records::InputMessage& message, Clock::time_point now);
    void release_held_input();
    void refresh_screen_geometry(Clock::time_point now);
    void set_capture_target(CaptureMode mode, std::uint32_t display_number, Clock::time_point now);
    void forget_motion_remainder() { motion_ = {}; }
    // Lets go of held input, then Control with C (copy) or V through the synthesis helper.
    Result<void> send_clipboard_shortcut(bool copy);

    std::size_t held_key_count() const { return held_keys_.size(); }

private:
    Result<void> inject_key(const KeyAction& action, bool up);
    Result<void> inject_mouse_button(std::uint8_t button, bool down, std::optional<records::Pixel> point);
    Result<void> inject_absolute_move(records::Pixel point);
    Result<void> send_mouse(std::int32_t dx, std::int32_t dy, std::uint32_t data, std::uint32_t flags);
    records::PixelArea pointer_area() const;
    void refresh_if_stale(Clock::time_point now);
    Result<void> key_down(const records::input::KeyDown& event);
    Result<void> key_up(const records::input::KeyUp& event);

    BatchSender batch_;
    BatchSender helper_;
    GeometrySource geometry_source_;
    std::map<std::string, KeyAction> held_keys_;
    std::set<std::uint8_t> held_buttons_;
    ScreenGeometry geometry_;
    CaptureMode mode_ = CaptureMode::None;
    std::uint32_t display_number_ = 0;
    std::optional<records::PixelArea> target_;
    records::PixelArea desktop_;
    Clock::time_point refreshed_;
    records::RelativeMotion motion_;
    records::WheelNotches wheel_;
};

}  // namespace quillmarsh::host::input
