#pragma once

// The easing curve and reveal animation step of the shell's view animation.

#include <chrono>
#include <optional>

#include "quillmarsh/common/time.hpp"

namespace quillmarsh::viewer::handle {

struct RevealAnimation {
    bool target = false;
    std::optional<Instant> start;
    double from_value = 0, value = 0;
    double from_extra = 0, extra = 0;
};

struct RevealStep {
    double value = 0, extra = 0;
    bool running = false;
};

// Y at X(t) = x of the Bézier (0,0) (0,0) (0.2,1) (1,1), by 16 halvings; callers pass 0 <= x < 1.
double solve_cubic_bezier(double x);
RevealStep ease_toggle_animation(RevealAnimation& anim, bool shown, double extra_in, bool instant, Instant now);

}  // namespace quillmarsh::viewer::handle
