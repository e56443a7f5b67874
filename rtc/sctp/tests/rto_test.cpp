#include <gtest/gtest.h>

#include "rto.hpp"

namespace quillmarsh::rtc::sctp {
namespace {

using namespace std::chrono_literals;

TEST(Rto, FollowsTheSmoothedRoundTripWithinItsBounds) {
    struct Case {
        std::vector<Duration> samples;
        Duration rto;
    };
    const Case cases[] = {
        {{}, 1s},                       // the initial value until a sample
        {{100ms}, 300ms},               // srtt 100 + 4 * rttvar 50
        {{10ms}, 200ms},                // at least the minimum
        {{100ms, 100ms}, 250ms},        // rttvar 37.5 ms
        {{20s}, 10s},                   // at most the maximum
    };
    for (const auto& c : cases) {
        Rto rto(1s, 200ms, 10s);
        for (auto s : c.samples) rto.add_sample(s);
        EXPECT_EQ(rto.value(), c.rto) << c.samples.size();
    }
    Rto rto(1s, 200ms, 10s);
    rto.add_sample(100ms);
    rto.back_off();
    EXPECT_EQ(rto.value(), 600ms);
    EXPECT_EQ(rto.srtt(), 100ms);
}

}  // namespace
}  // namespace quillmarsh::rtc::sctp
