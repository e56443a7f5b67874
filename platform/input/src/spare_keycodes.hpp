#pragma once

// The keycodes with no keysyms in the keyboard mapping, lent to characters the layout cannot type.
// A keycode keeps its character until another needs it, and is taken back only once its last press
// has settled: an X client reads the mapping when it looks a key up, so a rebinding that reaches it
// first makes it read the new character.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillmarsh::platform::x11 {

class SpareKeycodes {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kSettle = std::chrono::milliseconds(250);

    struct Loan {
        std::uint8_t keycode = 0;
        bool bind = false;  // the keycode holds another character (or none) and must be bound first
        Clock::time_point settled;  // rebinding waits until then
    };

    explicit SpareKeycodes(std::vector<std::uint8_t> keycodes = {});

    bool empty() const { return slots_.empty(); }
    bool owns(std::uint8_t keycode) const;
    // The keycode for the keysym: the one already holding it, else the one used longest ago.
    std::optional<Loan> lend(unsigned long keysym) const;
    // The loan taken: the keycode holds the keysym and was pressed at `now`.
    void pressed(const Loan& loan, unsigned long keysym, Clock::time_point now);
    // The keycode no longer holds what it was given (the mapping was replaced).
    void lost(std::uint8_t keycode);

private:
    struct Slot {
        std::uint8_t keycode;
        std::optional<unsigned long> keysym;
        Clock::time_point last_press;
    };
    std::vector<Slot> slots_;
};

}  // namespace quillmarsh::platform::x11
