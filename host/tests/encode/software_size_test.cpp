#include "encode/software_size.hpp"

#include <gtest/gtest.h>

#include "encode/openh264_encoder.hpp"

namespace quillmarsh::host::encode {
namespace {

TEST(SoftwareSize, TheSoftwareEncoderTakesWhatFits3840x2160EitherWay) {
    struct Case {
        std::uint32_t width, height;
        bool accepted;
    };
    const Case cases[] = {
        {3840, 2160, true}, {2160, 3840, true}, {1280, 720, true},  {2, 2, true},
        {3842, 2160, false}, {3840, 2162, false}, {1921, 1080, false}, {7680, 4320, false},
    };
    for (const Case& c : cases) {
        auto encoder = create_openh264_encoder({c.width, c.height, 60, 5000});
        EXPECT_EQ(encoder.has_value(), c.accepted) << c.width << "x" << c.height;
        if (!encoder) {
            EXPECT_TRUE(encoder.error().has_kind(ErrorKind::SoftwareCaptureRequired));
            EXPECT_EQ(encoder.error().chain_text(), "software encoding needs a smaller capture");
        }
    }
}

TEST(SoftwareSize, FittingSizeKeepsTheAspectAndIsEven) {
    EXPECT_EQ(software_fitting_size(7680, 4320), (FittingSize{3840, 2160}));
    EXPECT_EQ(software_fitting_size(4320, 7680), (FittingSize{2160, 3840}));
    EXPECT_EQ(software_fitting_size(1921, 1080), (FittingSize{1920, 1080}));
    EXPECT_EQ(software_fitting_size(0, 0), (FittingSize{0, 0}));
}

}  // namespace
}  // namespace quillmarsh::host::encode
