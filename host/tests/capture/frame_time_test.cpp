#include "capture/frame_time.hpp"

#include <gtest/gtest.h>

#include "capture/windows_capture.hpp"

namespace quillmarsh::host::capture {
namespace {

using namespace std::chrono_literals;

TEST(FrameTime, ToInstant) {
    const runtime::Instant now = runtime::Instant{} + 100s;
    const struct {
        const char* name;
        std::optional<std::int64_t> frame, counter;
        std::int64_t frequency;
        runtime::Instant expected;
    } cases[] = {
        {"10 ms old", 99'990'000'0, 100'000'000'000, 1'000'000'000, now - 10ms},
        {"same instant", 1'000'000'000, 100'000'000'000, 1'000'000'000, now},
        {"10 MHz counter", 99'990'000'0, 1'000'000'000, 10'000'000, now - 10ms},
        {"no frame time", std::nullopt, 100'000'000'000, 1'000'000'000, now},
        {"frame time 0", 0, 100'000'000'000, 1'000'000'000, now},
        {"negative", -5, 100'000'000'000, 1'000'000'000, now},
        {"after the counter", 1'000'000'001, 100'000'000'000, 1'000'000'000, now},
        {"no counter", 99'990'000'0, std::nullopt, 1'000'000'000, now},
        {"no frequency", 99'990'000'0, 100'000'000'000, 0, now},
        {"older than now", 1, 200'000'000'000, 1'000'000'000, now},
        {"huge counter", 1, std::numeric_limits<std::int64_t>::max(), 1, now},
    };
    for (const auto& c : cases) EXPECT_EQ(frame_time_to_instant(c.frame, c.counter, c.frequency, now), c.expected) << c.name;
}

TEST(FrameTime, MinimumUpdateInterval) {
    const struct {
        std::uint32_t rate;
        bool gpu;
        std::chrono::nanoseconds expected;
    } cases[] = {{0, true, 5ms}, {0, false, 900ms}, {1000, true, 2'083'333ns}, {1000, false, 3'750'000ns}, {60, true, 5ms}};
    for (const auto& c : cases) {
        EXPECT_NEAR(static_cast<double>(min_update_interval(c.rate, c.gpu).count()),
                    static_cast<double>(c.expected.count()), 1.0)
            << c.rate << (c.gpu ? " gpu" : " cpu");
    }
}

}  // namespace
}  // namespace quillmarsh::host::capture
