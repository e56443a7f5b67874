#pragma once

// The synthetic picture's bar code as a window on an X display shows it (X headers stay in the .cpp:
// their macros clash with ours).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class ScreenBarCode {
public:
    // Reads `window` of `display`; none when either cannot be opened.
    static std::unique_ptr<ScreenBarCode> open(const std::string& display, unsigned long window);
    ~ScreenBarCode();

    // The milliseconds in the bar code row of the picture filling the window; none while none shows.
    std::optional<std::uint32_t> read() const;

private:
    struct State;
    explicit ScreenBarCode(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};
