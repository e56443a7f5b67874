#include "startup/bench_picture.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "quillmarsh/testing/temp_dir.hpp"

namespace quillmarsh::host::bench_command {
namespace {

std::vector<std::uint8_t> bgrx(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
    return pixels;
}

struct SizeCase {
    std::uint32_t width, height, saved_width, saved_height;
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.width << "x" << c.height; }

class PictureReduction : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PictureReduction, KeepsAtMost1600PixelsAcross) {
    const auto& c = GetParam();
    const auto saved = reduce_picture(bgrx(c.width, c.height), c.width, c.height);
    EXPECT_EQ(saved.width, c.saved_width);
    EXPECT_EQ(saved.height, c.saved_height);
    EXPECT_EQ(saved.rgba.size(), static_cast<std::size_t>(c.saved_width) * c.saved_height * 4);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PictureReduction,
                         ::testing::Values(SizeCase{1600, 3, 1600, 3}, SizeCase{1601, 3, 800, 1},
                                           SizeCase{3200, 4, 1600, 2}, SizeCase{3201, 6, 1067, 2},
                                           SizeCase{3840, 2160, 1280, 720}, SizeCase{1, 1, 1, 1}),
                         [](const auto& info) { return fmt::format("{}x{}", info.param.width, info.param.height); });

TEST(PictureReduction, AveragesEachBlockChannelByChannelIntoOpaqueRgba) {
    // 1601 wide: blocks of 2 x 2; the first block's blue bytes 1, 2, 3, 5 average 2 (11 / 4, rounded down).
    std::vector<std::uint8_t> pixels(1601 * 2 * 4, 0);
    auto put = [&](std::uint32_t x, std::uint32_t y, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
        auto* p = &pixels[(y * 1601 + x) * 4];
        p[0] = b, p[1] = g, p[2] = r, p[3] = 0;
    };
    put(0, 0, 1, 10, 200), put(1, 0, 2, 20, 200), put(0, 1, 3, 30, 201), put(1, 1, 5, 40, 202);
    const auto saved = reduce_picture(pixels, 1601, 2);
    ASSERT_EQ(saved.width, 800u);
    ASSERT_EQ(saved.height, 1u);
    EXPECT_EQ(std::vector<std::uint8_t>(saved.rgba.begin(), saved.rgba.begin() + 4),
              (std::vector<std::uint8_t>{200, 25, 2, 255}));
}

TEST(PictureSave, WritesAPngOrSaysWhyNot) {
    quillmarsh::testing::TempDir folder;
    auto pixels = std::make_shared<const std::vector<std::uint8_t>>(bgrx(8, 4));
    const capture::CapturedPicture picture{.data = pixels, .captured_at = {}, .sequence = 1, .width = 8, .height = 4};
    const auto saved = save_picture_png(picture, folder.path() / "p.png");
    ASSERT_TRUE(saved) << saved.error().chain_text();
    EXPECT_EQ(saved->width, 8u);
    std::ifstream file(folder.path() / "p.png", std::ios::binary);
    std::string head(8, '\0');
    file.read(head.data(), 8);
    EXPECT_EQ(head, "\x89PNG\r\n\x1a\n");

    const auto missing = save_picture_png(picture, folder.path() / "no-such-folder" / "p.png");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().chain_text().find("No such file or directory"), std::string::npos)
        << missing.error().chain_text();

    const capture::CapturedPicture short_picture{.data = pixels, .captured_at = {}, .sequence = 1, .width = 9, .height = 4};
    const auto refused = save_picture_png(short_picture, folder.path() / "q.png");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().chain_text(), "short picture");
}

}  // namespace
}  // namespace quillmarsh::host::bench_command
