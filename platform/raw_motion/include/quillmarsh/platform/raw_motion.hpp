#pragma once

// Relative mouse motion as the devices report it, before pointer acceleration and without the
// screen's edges, on an X connection of its own.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::platform::raw_motion {

struct RawDelta {
    double dx = 0, dy = 0;
    friend bool operator==(const RawDelta&, const RawDelta&) = default;
};

// A button as the device reports it (X numbering: 1 left, 2 middle, 3 right, 4-7 the wheel, 8 and 9
// the side buttons); while the pointer is pinned these are the only clicks the program sees.
struct RawButton {
    unsigned button = 0;
    bool down = false;
    friend bool operator==(const RawButton&, const RawButton&) = default;
};

class RawMotionSource {
public:
    // On DISPLAY unless a display is named.
    static Result<std::unique_ptr<RawMotionSource>> open(std::optional<std::string> display = std::nullopt);
    virtual ~RawMotionSource() = default;
    // Readable when motion waits.
    virtual int fd() const = 0;
    // Every delta received since the last call, one per device event.
    virtual std::vector<RawDelta> take() = 0;
    // Every button edge received since the last call.
    virtual std::vector<RawButton> take_buttons() = 0;
    // Grabs the pointer where it is, confined to a 1×1 input-only window and without a cursor;
    // raw motion still arrives. Pinning again moves the pin to where the pointer is now.
    virtual Result<void> pin_pointer() = 0;
    virtual void release_pointer() = 0;
};

}  // namespace quillmarsh::platform::raw_motion
