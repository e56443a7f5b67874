#include "logging/crash_timestamp.hpp"

#include <ctime>

namespace quillmarsh::viewer::logging {
namespace {

void digits(char*& out, std::int64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out += width;
}

}  // namespace

void format_crash_timestamp(std::int64_t unix_ms, char* out) {
    if (unix_ms < 0) unix_ms = 0;
    const std::int64_t days = unix_ms / 86'400'000;
    const std::int64_t in_day = unix_ms % 86'400'000;
    // Proleptic Gregorian date from days since 1970-01-01 (eras of 400 years).
    const std::int64_t z = days + 719'468;
    const std::int64_t era = z / 146'097;
    const std::int64_t doe = z - era * 146'097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    digits(out, year, 4);
    *out++ = '-';
    digits(out, month, 2);
    *out++ = '-';
    digits(out, day, 2);
    *out++ = 'T';
    digits(out, in_day / 3'600'000, 2);
    *out++ = ':';
    digits(out, in_day / 60'000 % 60, 2);
    *out++ = ':';
    digits(out, in_day / 1000 % 60, 2);
    *out++ = '.';
    digits(out, in_day % 1000, 3);
    *out = 'Z';
}

std::int64_t unix_milliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace quillmarsh::viewer::logging
