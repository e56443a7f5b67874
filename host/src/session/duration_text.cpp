#include "session/duration_text.hpp"

#include <fmt/format.h>

namespace quillmarsh::host::session {

std::string duration_text(std::chrono::nanoseconds duration) {
    struct Unit {
        std::int64_t nanoseconds;
        int digits;
        const char* name;
    };
    static constexpr Unit kUnits[] = {{1'000'000'000, 9, "s"}, {1'000'000, 6, "ms"}, {1'000, 3, "µs"}, {1, 0, "ns"}};
    const std::int64_t total = duration.count() < 0 ? 0 : duration.count();
    for (const Unit& unit : kUnits) {
        if (total < unit.nanoseconds && unit.nanoseconds != 1) continue;
        const std::int64_t whole = total / unit.nanoseconds;
        std::string fraction = unit.digits > 0 ? fmt::format("{:0{}}", total % unit.nanoseconds, unit.digits) : "";
        while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
        return fraction.empty() ? fmt::format("{}{}", whole, unit.name) : fmt::format("{}.{}{}", whole, fraction, unit.name);
    }
    return "0ns";
}

}  // namespace quillmarsh::host::session
