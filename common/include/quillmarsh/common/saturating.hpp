#pragma once

// Rounding a floating-point value into an integer type without undefined behaviour: halves away
// from zero, values beyond the type's range clamped to its ends, NaN taken as 0.

#include <cmath>
#include <limits>

namespace quillmarsh {

template <class T>
constexpr T saturating_round(double value) {
    if (std::isnan(value)) return T{0};
    const double rounded = std::round(value);
    if (rounded <= static_cast<double>(std::numeric_limits<T>::lowest())) return std::numeric_limits<T>::lowest();
    if (rounded >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(rounded);
}

}  // namespace quillmarsh
