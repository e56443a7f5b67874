#include <gtest/gtest.h>

#include "pacer.hpp"

namespace quillmarsh::rtc::sctp {
namespace {

using namespace std::chrono_literals;

TEST(Pacer, LetsABurstGoThenOneSendPerItsShareOfTheRate) {
    Pacer pacer;
    Instant t{};
    EXPECT_TRUE(pacer.may_send(t));  // no rate: nothing held back
    pacer.on_sent(t, 100000);
    EXPECT_TRUE(pacer.may_send(t));
    // 1 MB/s with a 3000-byte burst: three 1000-byte packets at once, then one per millisecond.
    pacer.set_rate(1e6, 3000);
    int at_once = 0;
    while (pacer.may_send(t) && at_once < 10) pacer.on_sent(t, 1000), ++at_once;
    EXPECT_EQ(at_once, 3);
    ASSERT_TRUE(pacer.next_send());
    EXPECT_GE(*pacer.next_send(), t);
    EXPECT_LE(*pacer.next_send(), t + 1ms);
    EXPECT_FALSE(pacer.may_send(t));
    EXPECT_TRUE(pacer.may_send(t + 1ms));
    pacer.on_sent(t + 1ms, 1000);
    EXPECT_FALSE(pacer.may_send(t + 1ms));
    // Idle time fills the bucket no further than the burst.
    EXPECT_TRUE(pacer.may_send(t + 1s));
    int later = 0;
    while (pacer.may_send(t + 1s) && later < 10) pacer.on_sent(t + 1s, 1000), ++later;
    EXPECT_EQ(later, 3);
}

}  // namespace
}  // namespace quillmarsh::rtc::sctp
