#include "spare_keycodes.hpp"

#include <algorithm>

namespace quillmarsh::platform::x11 {

SpareKeycodes::SpareKeycodes(std::vector<std::uint8_t> keycodes) {
    for (auto code : keycodes) slots_.push_back({code, std::nullopt, Clock::time_point{}});
}

bool SpareKeycodes::owns(std::uint8_t keycode) const {
    return std::ranges::any_of(slots_, [&](const Slot& slot) { return slot.keycode == keycode; });
}

std::optional<SpareKeycodes::Loan> SpareKeycodes::lend(unsigned long keysym) const {
    if (slots_.empty()) return std::nullopt;
    for (const auto& slot : slots_) {
        if (slot.keysym == keysym) return Loan{slot.keycode, false, slot.last_press};
    }
    // An unbound keycode first (its time is the epoch), then the least recently pressed.
    const auto oldest = std::ranges::min_element(slots_, {}, [](const Slot& slot) {
        return slot.keysym ? slot.last_press : Clock::time_point::min();
    });
    const auto settled = oldest->keysym ? oldest->last_press + kSettle : Clock::time_point{};
    return Loan{oldest->keycode, true, settled};
}

void SpareKeycodes::pressed(const Loan& loan, unsigned long keysym, Clock::time_point now) {
    for (auto& slot : slots_) {
        if (slot.keycode == loan.keycode) {
            slot.keysym = keysym;
            slot.last_press = now;
        }
    }
}

void SpareKeycodes::lost(std::uint8_t keycode) {
    for (auto& slot : slots_) {
        if (slot.keycode == keycode) slot.keysym.reset();
    }
}

}  // namespace quillmarsh::platform::x11
