#pragma once

// Whether the page holds the keyboard focus: unknown until the window first gives the focus to the
// page or takes it back, so that the page hears the first answer whatever it is.

#include <atomic>
#include <cstdint>
#include <optional>

namespace quillmarsh::viewer::window {

class PageFocus {
public:
    // Unknown counts as not held.
    bool load() const { return value_.load() == kHeld; }
    explicit operator bool() const { return load(); }
    // Stores `held`; the value before, none when it was unknown.
    std::optional<bool> exchange(bool held) {
        const std::uint8_t before = value_.exchange(held ? kHeld : kFree);
        if (before == kUnknown) return std::nullopt;
        return before == kHeld;
    }

private:
    static constexpr std::uint8_t kUnknown = 0, kFree = 1, kHeld = 2;
    std::atomic<std::uint8_t> value_{kUnknown};
};

}  // namespace quillmarsh::viewer::window
