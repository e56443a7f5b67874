#include <gtest/gtest.h>

#include "capture/capture_gpu.hpp"
#include "capture/texture_ring.hpp"

namespace quillmarsh::host::capture {
namespace {

TextureRing ring_of(std::size_t kept_at_most) {
    auto device = d3d11::create_device();
    EXPECT_TRUE(device);
    return TextureRing(device->device, d3d11::bgra_picture_desc(64, 32), kept_at_most);
}

TEST(TextureRing, GivesAKeptTextureAgainOnceNobodyHoldsIt) {
    auto ring = ring_of(2);
    auto first = ring.next();
    ASSERT_TRUE(first) << first.error().chain_text();
    d3d11::Texture* const first_texture = first->get();
    auto second = ring.next();
    ASSERT_TRUE(second);
    EXPECT_NE(second->get(), first_texture) << "the first is still held";
    EXPECT_EQ((*second)->desc(), d3d11::bgra_picture_desc(64, 32));

    first->reset();
    auto again = ring.next();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get(), first_texture);
}

TEST(TextureRing, MakesUnkeptTexturesPastItsRoom) {
    auto ring = ring_of(1);
    auto kept = ring.next();
    auto extra = ring.next();
    ASSERT_TRUE(kept && extra);
    d3d11::Texture* const kept_texture = kept->get();
    std::weak_ptr<d3d11::Texture> extra_watch = *extra;
    kept->reset();
    extra->reset();
    EXPECT_TRUE(extra_watch.expired()) << "the ring kept more than its room";
    auto again = ring.next();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get(), kept_texture);
}

}  // namespace
}  // namespace quillmarsh::host::capture
