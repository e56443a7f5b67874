#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "quillmarsh/realtime/replay_window.hpp"

namespace quillmarsh::realtime {
namespace {

// Each step: a seq and whether the window takes it, in order.
using Steps = std::vector<std::pair<std::uint64_t, bool>>;

void run(const Steps& steps) {
    ReplayWindow window;
    for (const auto& [seq, accepted] : steps) EXPECT_EQ(window.accept(seq), accepted) << "seq " << seq;
}

TEST(SignalingReplayWindow, AcceptsEachNumberOnceWithinSixtyFourBehind) {
    run({{5, true}, {5, false}, {3, true}, {3, false}, {4, true}, {6, true}});
    run({{1, true}, {70, true}, {6, false}, {7, true}, {7, false}, {69, true}});
    run({{0, false}, {9007199254740992, false}, {9007199254740991, true}, {9007199254740991, false}});
    run({{1, true}, {200, true}, {1, false}, {137, true}, {136, false}});
}

TEST(SignalingReplayWindow, ALargeJumpKeepsOnlyTheNewNumber) {
    ReplayWindow window;
    ASSERT_TRUE(window.accept(1));
    ASSERT_TRUE(window.accept(70));
    EXPECT_EQ(window.highest(), 70u);
    EXPECT_EQ(window.bits(), 1u);
}

}  // namespace
}  // namespace quillmarsh::realtime
