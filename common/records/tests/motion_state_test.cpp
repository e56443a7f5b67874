#include "quillmarsh/records/motion_state.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::records {
namespace {

Motion relative(std::uint64_t epoch, std::uint64_t seq, double x) { return Motion{epoch, seq, PointerMode::Relative, x, 0}; }
Motion absolute(std::uint64_t epoch, std::uint64_t seq, double x, double y) { return Motion{epoch, seq, PointerMode::Absolute, x, y}; }

std::vector<InputMessage> moves(std::initializer_list<double> dxs) {
    std::vector<InputMessage> out;
    for (double dx : dxs) out.emplace_back(input::MouseRelative{dx, 0});
    return out;
}

TEST(MotionReceiver, RelativeSamplesLoseNoMovement) {
    MotionReceiver all;
    EXPECT_EQ(all.on_sample(relative(0, 1, 10)), moves({10}));
    EXPECT_EQ(all.on_sample(relative(0, 2, 25)), moves({15}));
    EXPECT_EQ(all.on_sample(relative(0, 3, 40)), moves({15}));

    MotionReceiver lossy;
    EXPECT_EQ(lossy.on_sample(relative(0, 1, 10)), moves({10}));
    EXPECT_EQ(lossy.on_sample(relative(0, 3, 40)), moves({30}));
    EXPECT_TRUE(lossy.on_sample(relative(0, 2, 25)).empty());                 // late copy
    EXPECT_TRUE(lossy.on_checkpoint(packet::Checkpoint{relative(0, 3, 40)}).empty());  // repeated by a checkpoint
}

TEST(MotionReceiver, UsableSamples) {
    EXPECT_TRUE(motion_usable(absolute(0, 1, 1.0, 0)));
    EXPECT_FALSE(motion_usable(absolute(0, 1, 1.0000001, 0)));
    EXPECT_FALSE(motion_usable(absolute(0, 0, 0.5, 0.5)));
    EXPECT_FALSE(motion_usable(absolute(9007199254740991u, 1, 0.5, 0.5)));
    EXPECT_TRUE(motion_usable(absolute(9007199254740990u, 9007199254740990u, 0.5, 0.5)));
    EXPECT_FALSE(motion_usable(relative(0, 1, 1e12)));
    EXPECT_TRUE(motion_usable(relative(0, 1, -9.9e11)));
    MotionReceiver receiver;
    EXPECT_TRUE(receiver.on_sample(absolute(0, 0, 0.5, 0.5)).empty());
}

TEST(MotionReceiver, EdgesCloseEpochsAndReleaseHeldSamples) {
    MotionReceiver receiver;
    EXPECT_EQ(receiver.on_sample(absolute(0, 1, 0.1, 0.1)), (std::vector<InputMessage>{input::MouseMove{0.1, 0.1}}));
    // A sample of the next epoch arrives before the edge that closes this one: held.
    EXPECT_TRUE(receiver.on_sample(absolute(1, 1, 0.3, 0.3)).empty());
    // An edge of another epoch is dropped whole, its event included.
    EXPECT_TRUE(receiver.on_edge(packet::Edge{5, std::nullopt, InputMessage{input::MouseDown{0, 0.2, 0.2}}}).empty());
    EXPECT_EQ(receiver.expected_epoch(), 0u);
    // So is one that carries a pointer event, or a motion of another epoch.
    EXPECT_TRUE(receiver.on_edge(packet::Edge{0, std::nullopt, InputMessage{input::MouseMove{0.2, 0.2}}}).empty());
    EXPECT_TRUE(receiver.on_edge(packet::Edge{0, absolute(1, 2, 0.2, 0.2), std::nullopt}).empty());
    EXPECT_EQ(receiver.expected_epoch(), 0u);

    auto out = receiver.on_edge(packet::Edge{0, absolute(0, 2, 0.2, 0.2), InputMessage{input::MouseDown{0, 0.2, 0.2}}});
    EXPECT_EQ(out, (std::vector<InputMessage>{input::MouseMove{0.2, 0.2}, input::MouseDown{0, 0.2, 0.2}, input::MouseMove{0.3, 0.3}}));
    EXPECT_EQ(receiver.expected_epoch(), 1u);
    // The held sample was applied; an older one of the same epoch is dropped now.
    EXPECT_TRUE(receiver.on_sample(absolute(1, 1, 0.3, 0.3)).empty());
    // A mode change within an epoch is dropped.
    EXPECT_TRUE(receiver.on_sample(relative(1, 5, 3)).empty());
    // An edge without event only closes the epoch.
    EXPECT_TRUE(receiver.on_edge(packet::Edge{1, std::nullopt, std::nullopt}).empty());
    EXPECT_EQ(receiver.on_sample(relative(2, 1, 3)), moves({3}));
    // Samples of earlier epochs are dropped.
    EXPECT_TRUE(receiver.on_sample(absolute(1, 9, 0.3, 0.3)).empty());

    receiver.close();
    EXPECT_TRUE(receiver.on_sample(relative(2, 2, 5)).empty());
    EXPECT_TRUE(receiver.on_edge(packet::Edge{2, std::nullopt, std::nullopt}).empty());
}

TEST(MotionReceiver, OnlyTheLatestLaterSampleIsHeld) {
    MotionReceiver receiver;
    EXPECT_TRUE(receiver.on_sample(absolute(1, 2, 0.2, 0.2)).empty());
    EXPECT_TRUE(receiver.on_sample(absolute(1, 1, 0.1, 0.1)).empty());  // older than the held one
    EXPECT_TRUE(receiver.on_sample(absolute(2, 1, 0.9, 0.9)).empty());  // later epoch: replaces it
    EXPECT_TRUE(receiver.on_edge(packet::Edge{0, std::nullopt, std::nullopt}).empty());  // epoch 2 still later: kept
    EXPECT_EQ(receiver.on_edge(packet::Edge{1, std::nullopt, std::nullopt}), (std::vector<InputMessage>{input::MouseMove{0.9, 0.9}}));
}

}  // namespace
}  // namespace quillmarsh::records
