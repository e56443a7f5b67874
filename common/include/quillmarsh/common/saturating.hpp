#pragma once

#include <cmath>
#include <concepts>
#include <limits>

namespace quillmarsh {

// round(value), halves away from zero, limited to T's range; NaN gives 0. A plain cast of an
// out-of-range double is undefined behaviour.
template <std::integral T>
T saturating_round(double value) {
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);
    if (rounded <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (rounded >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(rounded);
}

}  // namespace quillmarsh
