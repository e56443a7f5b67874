#include "capture/picture_channel.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::host::capture {
namespace {

CapturedPicture picture(std::uint64_t sequence) {
    return {.data = std::make_shared<const std::vector<std::uint8_t>>(16, std::uint8_t(sequence)),
            .sequence = sequence,
            .width = 2,
            .height = 2};
}

TEST(PictureChannel, NewestPictureWins) {
    auto [sender, receiver] = picture_channel();
    EXPECT_FALSE(receiver.has_newer());
    EXPECT_FALSE(receiver.take().has_value());
    EXPECT_FALSE(sender.publish(picture(1)));
    EXPECT_FALSE(sender.publish(picture(2)));
    auto late = sender.subscribe();
    EXPECT_TRUE(receiver.has_newer());
    EXPECT_EQ(receiver.take()->sequence, 2u);
    EXPECT_FALSE(receiver.has_newer());
    EXPECT_FALSE(late.has_newer()) << "a subscriber starts at the version it was made at";
}

TEST(PictureChannel, PublishHandsThePictureBackWithoutReceivers) {
    auto [sender, receiver] = picture_channel();
    auto copy = receiver;
    EXPECT_EQ(sender.receiver_count(), 2u);
    { auto gone = std::move(receiver); }
    EXPECT_EQ(sender.receiver_count(), 1u);
    EXPECT_FALSE(sender.publish(picture(1)));
    { auto gone = std::move(copy); }
    EXPECT_EQ(sender.receiver_count(), 0u);
    auto back = sender.publish(picture(7));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sequence, 7u);
    EXPECT_EQ((*std::get<CpuPixels>(back->data))[0], 7);
}

TEST(PictureChannel, ClosedChannelKeepsItsLastPicture) {
    auto [sender, receiver] = picture_channel();
    auto kept = receiver;
    {
        auto dropped = std::move(sender);
        EXPECT_FALSE(dropped.publish(picture(3)));
    }
    EXPECT_TRUE(receiver.closed());
    EXPECT_FALSE(receiver.has_newer());
    EXPECT_EQ(receiver.take()->sequence, 3u);
}

}  // namespace
}  // namespace quillmarsh::host::capture
