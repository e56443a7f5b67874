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

class RawMotionSource {
public:
    // On DISPLAY unless a display is named.
    static Result<std::unique_ptr<RawMotionSource>> open(std::optional<std::string> display = std::nullopt);
    virtual ~RawMotionSource() = default;
    // Readable when motion waits.
    virtual int fd() const = 0;
    // Every delta received since the last call, one per device event.
    virtual std::vector<RawDelta> take() = 0;
    // Grabs the pointer where it is, confined to a 1×1 input-only window and without a cursor;
    // raw motion still arrives. Pinning again moves the pin to where the pointer is now.
    virtual Result<void> pin_pointer() = 0;
    virtual void release_pointer() = 0;
};

}  // namespace quillmarsh::platform::raw_motion
