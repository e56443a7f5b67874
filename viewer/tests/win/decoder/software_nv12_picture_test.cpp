#include "win/decoder/software_nv12_picture.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::viewer::decoder {
namespace {

struct PackCase {
    const char* name;
    std::size_t buffer;
    std::uint32_t stride, plane_rows, width, height;
    const char* error;  // null: success
    friend void PrintTo(const PackCase& c, std::ostream* os) { *os << c.name; }
};

class PackTable : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackTable, ChecksTheLayout) {
    const auto& c = GetParam();
    const std::vector<std::uint8_t> buffer(c.buffer, 7);
    const auto got = software_nv12_picture(buffer, c.stride, c.plane_rows, c.width, c.height);
    if (c.error == nullptr) {
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(got->size(), std::size_t{c.width} * c.height * 3 / 2);
    } else {
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message(), c.error);
    }
}

constexpr std::size_t kPadded = 2048u * 1088 * 3 / 2;
constexpr std::size_t kLastChromaEnd = (1088u + 539) * 2048 + 1920;

INSTANTIATE_TEST_SUITE_P(
    Cases, PackTable,
    ::testing::Values(PackCase{"padded_1080", kPadded, 2048, 1088, 1920, 1080, nullptr},
                      PackCase{"exact_end", kLastChromaEnd, 2048, 1088, 1920, 1080, nullptr},
                      PackCase{"odd_plane_rows", kPadded, 2048, 1081, 1920, 1080, "invalid NV12 layout"},
                      PackCase{"short_by_one", kLastChromaEnd - 1, 2048, 1088, 1920, 1080, "short NV12 buffer"},
                      PackCase{"zero_width", kPadded, 2048, 1088, 0, 1080, "invalid NV12 picture size"},
                      PackCase{"odd_height", kPadded, 2048, 1088, 1920, 1079, "invalid NV12 picture size"},
                      PackCase{"stride_below_width", kPadded, 1918, 1088, 1920, 1080, "invalid NV12 layout"},
                      PackCase{"rows_below_height", kPadded, 2048, 1078, 1920, 1080, "invalid NV12 layout"},
                      PackCase{"layout_overflow", 16, 0xFFFFFFFFu, 0xFFFFFFFEu, 2, 0xFFFFFFFEu, "NV12 layout overflow"}),
    [](const auto& info) { return info.param.name; });

TEST(SoftwareNv12Picture, CopiesRowsWithoutThePadding) {
    // 4 x 2 picture in a buffer with stride 6 and 4 plane rows.
    std::vector<std::uint8_t> buffer(6 * 4 + 6 * 2, 0xEE);
    for (int x = 0; x < 4; ++x) {
        buffer[x] = static_cast<std::uint8_t>(x);
        buffer[6 + x] = static_cast<std::uint8_t>(10 + x);
        buffer[24 + x] = static_cast<std::uint8_t>(20 + x);
    }
    const auto got = software_nv12_picture(buffer, 6, 4, 4, 2);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (std::vector<std::uint8_t>{0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23}));
}

}  // namespace
}  // namespace quillmarsh::viewer::decoder
