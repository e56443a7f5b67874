#include "win/render/color_constants.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::viewer::render {
namespace {

TEST(ColorConstants, MatchTheFourDescriptions) {
    struct Case {
        std::uint8_t matrix, full;
        ColorConstants want;
    };
    const Case cases[] = {
        {1, 0, {1.164384f, 0, 1.792741f, 0, 1.164384f, -0.213249f, -0.532909f, 0, 1.164384f, 2.112402f, 0, 0, 0.062745f, 0.501961f, 0.501961f, 0}},
        {1, 1, {1, 0, 1.5748f, 0, 1, -0.187324f, -0.468124f, 0, 1, 1.8556f, 0, 0, 0, 0.501961f, 0.501961f, 0}},
        {0, 0, {1.164384f, 0, 1.596027f, 0, 1.164384f, -0.391762f, -0.812968f, 0, 1.164384f, 2.017232f, 0, 0, 0.062745f, 0.501961f, 0.501961f, 0}},
        {0, 1, {1, 0, 1.402f, 0, 1, -0.344136f, -0.714136f, 0, 1, 1.772f, 0, 0, 0, 0.501961f, 0.501961f, 0}},
    };
    for (const auto& c : cases) {
        const auto got = color_constants(c.matrix, c.full);
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-6) << int(c.matrix) << int(c.full) << " " << i;
    }
    EXPECT_EQ(color_constants(7, 3), color_constants(0, 1));  // anything but 1 is BT.601, any non-zero range is full
}

}  // namespace
}  // namespace quillmarsh::viewer::render
