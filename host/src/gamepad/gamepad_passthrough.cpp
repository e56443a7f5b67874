#include "gamepad/gamepad_passthrough.hpp"

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::host::gamepad {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::gamepad"};

}  // namespace

void GamepadPassthrough::report(std::uint8_t slot, std::span<const float> buttons, std::span<const float> axes,
                                Clock::time_point now) {
    if (slot >= kSlots) return;
    if (buttons.empty() && axes.empty()) {
        rest(slot, now, "disconnected on the viewer");
        return;
    }
    Slot& s = slots_[slot];
    const bool was_active = s.last_report_at.has_value();
    s.last_report_at = now;
    if (s.rest_deadline) {
        s.rest_deadline.reset();
        log::info(kLog, "controller {} taken over by this session", slot + 1);
    }
    const PadReport converted = pad_report(buttons, axes);
    if (was_active && s.last_report == converted) return;
    s.last_report = converted;
    sink_(command::Report{slot, converted});
}

void GamepadPassthrough::rest(std::uint8_t slot, Clock::time_point now, std::string_view reason) {
    if (slot >= kSlots) return;
    Slot& s = slots_[slot];
    s.last_report_at.reset();
    if (!s.last_report || s.rest_deadline) return;
    s.last_report = PadReport{};
    sink_(command::Rest{slot});
    s.rest_deadline = now + kRestWindow;
    log::info(kLog, "controller {} at rest for {} s for whoever takes it over ({})", slot + 1, kRestWindow.count(),
              reason);
}

void GamepadPassthrough::tick(Clock::time_point now) {
    for (std::uint8_t slot = 0; slot < kSlots; ++slot) {
        Slot& s = slots_[slot];
        if (s.rest_deadline && now >= *s.rest_deadline) {
            const bool had_report = s.last_report.has_value();
            s.last_report.reset();
            s.last_report_at.reset();
            s.rest_deadline.reset();
            if (had_report) sink_(command::Remove{slot, "no session took it over"});
        } else if (s.last_report_at && now - *s.last_report_at > kReportSilence) {
            rest(slot, now, "no longer reported by the viewer");
        }
    }
}

void GamepadPassthrough::set_kind(std::uint8_t slot, bool playstation) {
    if (slot >= kSlots || slots_[slot].playstation == playstation) return;
    slots_[slot].playstation = playstation;
    slots_[slot].last_report.reset();
    sink_(command::Kind{slot, playstation});
}

void GamepadPassthrough::neutralise_all() {
    for (std::uint8_t slot = 0; slot < kSlots; ++slot) {
        if (!slots_[slot].last_report) continue;
        slots_[slot].last_report = PadReport{};
        sink_(command::Rest{slot});
    }
}

void GamepadPassthrough::end() {
    for (auto& s : slots_) s = Slot{.playstation = s.playstation};
    sink_(command::End{});
}

bool GamepadPassthrough::timers_armed() const {
    for (const auto& s : slots_) {
        if (s.last_report_at || s.rest_deadline) return true;
    }
    return false;
}

}  // namespace quillmarsh::host::gamepad
