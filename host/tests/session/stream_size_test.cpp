// When a quality request needs the stream rebuilt.

#include <gtest/gtest.h>

#include "session/stream_size.hpp"

namespace quillmarsh::host::session {
namespace {

struct SizeCase {
    const char* name;
    std::optional<StreamSize> size;
    std::uint32_t fps;
    std::uint32_t height;
    bool expected;
};

class NeedsReconfigureTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(NeedsReconfigureTest, ComparesTheHeightTheStreamWouldGet) {
    const SizeCase& c = GetParam();
    EXPECT_EQ(StreamSize::needs_reconfigure(c.size, c.fps, c.height), c.expected);
}

StreamSize one_display(std::uint32_t w, std::uint32_t h, std::uint32_t height, bool limit = false) {
    return StreamSize{.fps = 60, .height = height, .source_width = w, .source_height = h, .limit_4k = limit};
}
StreamSize all_displays(std::uint32_t w, std::uint32_t h, std::uint32_t height) {
    return StreamSize{.fps = 60, .height = height, .source_width = w, .source_height = h, .equal_area = true};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NeedsReconfigureTest,
    ::testing::Values(SizeCase{"NoStreamYet", std::nullopt, 30, 720, true},
                      SizeCase{"SameHeight", one_display(1920, 1080, 720), 60, 720, false},
                      SizeCase{"LowerFpsAlone", one_display(1920, 1080, 720), 30, 720, false},
                      SizeCase{"HigherFps", one_display(1920, 1080, 720), 61, 720, true},
                      SizeCase{"OtherHeight", one_display(1920, 1080, 720), 60, 1000, true},
                      SizeCase{"ZeroMeansSource", one_display(1920, 1080, 1080), 60, 0, false},
                      SizeCase{"AtSource", one_display(1920, 1080, 1080), 60, 1080, false},
                      SizeCase{"AboveSource", one_display(1920, 1080, 1080), 60, 1440, false},
                      SizeCase{"OddRoundsDownToEven", one_display(1920, 1080, 720), 60, 721, false},
                      SizeCase{"OddSourceRoundsDown", one_display(1921, 1081, 1080), 60, 1440, false},
                      SizeCase{"EqualAreaHalf", all_displays(2560, 1440, 720), 60, 720, false},
                      SizeCase{"EqualAreaNeverEnlarges", all_displays(3440, 1440, 1440), 60, 2160, false},
                      SizeCase{"EqualAreaFloorOf360", all_displays(2560, 1440, 360), 60, 200, false},
                      SizeCase{"EqualAreaTinySource", all_displays(1, 1, 2), 60, 720, false},
                      SizeCase{"Limit4kShrinksTallPicture", one_display(8000, 4000, 1920, true), 60, 0, false},
                      SizeCase{"Limit4kOffKeepsIt", one_display(8000, 4000, 4000), 60, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmarsh::host::session
