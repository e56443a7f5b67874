#pragma once

// A display port for tests: a settable display list, failures on request, and a log of the
// desktop-mode operations in the order they ran.

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ports/displays.hpp"

namespace quillmarsh::host::testing {

// A 1920 x 1080 display at position `index`, `x` pixels right of the origin, numbered index + 1.
inline ports::MonitorInfo simulated_display(std::uint32_t index = 0, std::int32_t x = 0, bool primary = true) {
    return ports::MonitorInfo{.index = index, .name = "Display " + std::to_string(index + 1), .width = 1920,
                              .height = 1080, .x = x, .y = 0, .scale = 1.0, .primary = primary, .number = index + 1};
}

class SimulatedDisplays final : public ports::Displays {
public:
    SimulatedDisplays() : displays_{simulated_display()} {}
    explicit SimulatedDisplays(std::vector<ports::MonitorInfo> displays) : displays_(std::move(displays)) {}

    Result<std::vector<ports::MonitorInfo>> list_displays() override {
        std::lock_guard lock(mutex_);
        if (fail_list) return fail("no displays");
        return displays_;
    }
    bool has_all_displays_bounds(const std::vector<ports::MonitorInfo>& displays) override { return displays.size() > 1; }

    Result<std::pair<std::uint32_t, std::uint32_t>> match_display_to_viewer(ports::SessionDisplay& display, std::uint32_t choice,
                                                                             std::uint32_t width, std::uint32_t height,
                                                                             std::uint32_t cap) override {
        note("match");
        if (fail_match) return fail(Error("the mode was refused").context("could not set the display mode"));
        if (display.ended) return fail("The session has ended");
        mode_changed_ = true;
        ++display.change_counter;
        return std::pair{width, cap != 0 ? std::min(height, cap) : height};
    }
    Result<void> apply_host_display_layout(ports::SessionDisplay& display) override {
        note("restore");
        if (fail_restore) return fail("the desktop is busy");
        return put_back(display);
    }
    Result<void> rematch_session_display(ports::SessionDisplay& display, std::uint32_t index) override {
        note("rematch " + std::to_string(index));
        if (fail_rematch) return fail(Error("gone").context("display vanished"));
        if (display.ended) return fail("The session has ended");
        return put_back(display);
    }
    std::optional<ports::CursorShape> capture_cursor_shape(std::optional<std::uint64_t> last_sent) override {
        std::lock_guard lock(mutex_);
        if (!cursor) return std::nullopt;
        ports::CursorShape shape = *cursor;
        if (last_sent == shape.identity) shape.png.reset();
        return shape;
    }
    std::optional<ports::PointerPosition> pointer_position() override {
        std::lock_guard lock(mutex_);
        return pointer;
    }

    void set_displays(std::vector<ports::MonitorInfo> displays) {
        std::lock_guard lock(mutex_);
        displays_ = std::move(displays);
    }
    void set_cursor(std::optional<ports::CursorShape> shape) {
        std::lock_guard lock(mutex_);
        cursor = std::move(shape);
    }
    void set_pointer(std::optional<ports::PointerPosition> at) {
        std::lock_guard lock(mutex_);
        pointer = at;
    }
    std::vector<std::string> operations() const {
        std::lock_guard lock(mutex_);
        return operations_;
    }

    bool fail_list = false, fail_match = false, fail_restore = false, fail_rematch = false;

private:
    // Modes are only counted: one up for each one set or put back.
    Result<void> put_back(ports::SessionDisplay& display) {
        if (!mode_changed_) return {};
        mode_changed_ = false;
        ++display.change_counter;
        return {};
    }
    void note(std::string what) {
        std::lock_guard lock(mutex_);
        operations_.push_back(std::move(what));
    }

    mutable std::mutex mutex_;
    std::vector<ports::MonitorInfo> displays_;
    std::vector<std::string> operations_;
    std::optional<ports::CursorShape> cursor;
    std::optional<ports::PointerPosition> pointer;
    bool mode_changed_ = false;
};

}  // namespace quillmarsh::host::testing
