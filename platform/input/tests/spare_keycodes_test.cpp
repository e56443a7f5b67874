#include "spare_keycodes.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::platform::x11 {
namespace {

using namespace std::chrono_literals;
using Clock = SpareKeycodes::Clock;

constexpr unsigned long kEacute = 0xE9, kUdiaeresis = 0xFC, kEuro = 0x20AC;

TEST(SpareKeycodes, ACharacterKeepsItsKeycodeAndTheLongestUnusedOneIsTakenBackOnlyOnceSettled) {
    const Clock::time_point t0 = Clock::now();
    SpareKeycodes spare({200, 201});

    auto first = spare.lend(kEacute);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->keycode, 200);
    EXPECT_TRUE(first->bind);
    EXPECT_LE(first->settled, t0) << "an unbound keycode needs no wait";
    spare.pressed(*first, kEacute, t0);

    auto again = spare.lend(kEacute);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->keycode, 200);
    EXPECT_FALSE(again->bind) << "a bound character is pressed without a mapping change";

    auto second = spare.lend(kUdiaeresis);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->keycode, 201);
    EXPECT_TRUE(second->bind);
    spare.pressed(*second, kUdiaeresis, t0 + 10ms);

    spare.pressed(*spare.lend(kEacute), kEacute, t0 + 20ms);  // é again: ü is now the oldest
    auto third = spare.lend(kEuro);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->keycode, 201);
    EXPECT_TRUE(third->bind);
    EXPECT_EQ(third->settled, t0 + 10ms + SpareKeycodes::kSettle);
    spare.pressed(*third, kEuro, t0 + 300ms);
    EXPECT_FALSE(spare.lend(kEuro)->bind);
    EXPECT_TRUE(spare.lend(kUdiaeresis)->bind) << "ü gave its keycode up";
}

TEST(SpareKeycodes, AKeycodeWhoseBindingWasReplacedIsBoundAgainAtOnce) {
    const Clock::time_point t0 = Clock::now();
    SpareKeycodes spare({200});
    spare.pressed(*spare.lend(kEacute), kEacute, t0);
    spare.lost(200);
    auto loan = spare.lend(kEacute);
    ASSERT_TRUE(loan);
    EXPECT_TRUE(loan->bind);
    EXPECT_LE(loan->settled, t0);
}

TEST(SpareKeycodes, AMappingWithoutEmptyKeycodesLendsNone) {
    SpareKeycodes spare;
    EXPECT_TRUE(spare.empty());
    EXPECT_FALSE(spare.lend(kEacute));
    EXPECT_FALSE(spare.owns(200));
}

}  // namespace
}  // namespace quillmarsh::platform::x11
