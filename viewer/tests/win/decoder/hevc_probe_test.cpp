#include "win/decoder/hevc_probe.hpp"

#include <gtest/gtest.h>

#include "quillmarsh/platform/gpu_device.hpp"

namespace quillmarsh::viewer::decoder {
namespace {

namespace d3d11 = platform::d3d11;

class HevcProbe : public ::testing::Test {
protected:
    void TearDown() override { d3d11::set_simulated_gpu(saved_); }
    d3d11::SimulatedGpu saved_ = d3d11::simulated_gpu();
};

TEST_F(HevcProbe, AnswersWhetherTheGpuDecodesHevcMainIntoNv12) {
    struct Case {
        const char* name;
        bool hevc, device_fails, expected;
    };
    const Case cases[] = {
        {"hevc_main", true, false, true},
        {"no_hevc_profile", false, false, false},
        {"no_device", true, true, false},
    };
    for (const auto& c : cases) {
        d3d11::SimulatedGpu gpu = saved_;
        gpu.hevc_main_decoding = c.hevc;
        gpu.device_creation_fails = c.device_fails;
        d3d11::set_simulated_gpu(gpu);
        EXPECT_EQ(probe_hevc_decoder(), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace quillmarsh::viewer::decoder
