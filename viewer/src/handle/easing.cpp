#include "handle/easing.hpp"

namespace quillmarsh::viewer::handle {
namespace {

double curve_x(double t) { return 0.6 * t * t * (1 - t) + t * t * t; }
double curve_y(double t) { return 3 * t * t * (1 - t) + t * t * t; }

RevealStep store(RevealAnimation& anim, RevealStep step) {
    anim.value = step.value;
    anim.extra = step.extra;
    return step;
}

}  // namespace

double solve_cubic_bezier(double x) {
    double low = 0, high = 1;
    for (int i = 0; i < 16; ++i) {
        const double mid = (low + high) / 2;
        if (x < curve_x(mid)) high = mid;
        else low = mid;
    }
    return curve_y((low + high) / 2);
}

RevealStep ease_toggle_animation(RevealAnimation& anim, bool shown, double extra_in, bool instant, Instant now) {
    const double goal = shown ? 1.0 : 0.0;
    if (shown != anim.target) {
        anim.target = shown;
        anim.start = now;
        anim.from_value = anim.value;
        anim.from_extra = anim.extra;
    } else if (!anim.start) {
        if (instant) return store(anim, {goal, goal, false});
        if (!shown) return store(anim, {0, 0, false});
        return store(anim, {goal, extra_in, extra_in < 1});
    }
    const double elapsed = std::chrono::duration<double, std::milli>(now - *anim.start).count();
    if (instant) return store(anim, {goal, goal, false});
    const double value = elapsed >= 200 ? goal : anim.from_value + (goal - anim.from_value) * solve_cubic_bezier(elapsed / 200);
    if (!shown) {
        const double extra = elapsed < 120 ? (1 - solve_cubic_bezier(elapsed / 120)) * anim.from_extra : 0.0;
        return store(anim, {value, extra, elapsed < 200});
    }
    return store(anim, {value, extra_in, extra_in < 1 || elapsed < 200});
}

}  // namespace quillmarsh::viewer::handle
