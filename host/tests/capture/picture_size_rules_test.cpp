#include "capture/picture_size_rules.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::host::capture {
namespace {

struct SizeCase {
    const char* name;
    PictureSize (*rule)(std::uint32_t, std::uint32_t, std::uint32_t);
    std::uint32_t width, height, max_height;
    bool cpu;
    PictureSize expected;
};

TEST(PictureSizeRules, OneAndAllDisplays) {
    const SizeCase cases[] = {
        {"one display scaled to the limit", one_display_size, 2560, 1440, 1080, false, {1920, 1080}},
        {"one display without limit", one_display_size, 5120, 1440, 0, false, {5120, 1440}},
        {"one display CPU capped", one_display_size, 5120, 1440, 0, true, {3840, 1080}},
        {"one display below the limit", one_display_size, 1280, 720, 1080, false, {1280, 720}},
        {"odd sides made even", one_display_size, 1365, 767, 0, false, {1364, 766}},
        {"limit of one row", one_display_size, 1920, 1080, 1, false, {2, 0}},
        {"all displays budget 1080", all_displays_size, 3840, 1080, 1080, false, {2714, 762}},
        {"all displays budget 0 acts as 360", all_displays_size, 3840, 1080, 0, false, {904, 254}},
        {"all displays wide box", all_displays_size, 5760, 1080, 2160, false, {3840, 720}},
        {"all displays degenerate", all_displays_size, 1, 1080, 1080, false, {2, 2}},
        {"all displays small box kept", all_displays_size, 800, 600, 1080, false, {800, 600}},
    };
    for (const auto& c : cases) {
        PictureSize size = c.rule(c.width, c.height, c.max_height);
        if (c.cpu) size = cpu_picture_size(size);
        EXPECT_EQ(size, c.expected) << c.name;
    }
}

TEST(PictureSizeRules, CpuPictures) {
    const std::pair<PictureSize, PictureSize> cases[] = {
        {{3840, 2160}, {3840, 2160}}, {{7680, 4320}, {3840, 2160}}, {{2160, 3840}, {2160, 3840}},
        {{0, 0}, {0, 0}},             {{1921, 1081}, {1920, 1080}},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(cpu_picture_size(in), out) << in.width << "x" << in.height;
}

TEST(PictureSizeRules, Synthetic) {
    const std::pair<std::uint32_t, PictureSize> cases[] = {
        {720, {1280, 720}}, {1079, {1918, 1078}}, {0, {1920, 1080}}, {1080, {1920, 1080}},
        {4000, {1920, 1080}}, {1, {2, 2}}, {3, {4, 2}}, {7, {12, 6}}, {8, {14, 8}},
    };
    for (const auto& [m, size] : cases) EXPECT_EQ(synthetic_size(m), size) << "m = " << m;
}

}  // namespace
}  // namespace quillmarsh::host::capture
