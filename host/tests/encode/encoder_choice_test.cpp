#include "encode/encoder_choice.hpp"

#include "encode/backend_names.hpp"

#include <gtest/gtest.h>

#include "encode/support/encode_fixtures.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/platform/media_foundation.hpp"
#include "support/scoped_env.hpp"

namespace quillmarsh::host::encode {
namespace {

using config::EncoderPreference;
namespace mf = platform::mf;

// A capture that only hands out its device.
class DeviceCapture final : public capture::CaptureSource {
public:
    explicit DeviceCapture(std::optional<capture::d3d11::DevicePair> gpu) : gpu_(std::move(gpu)) {}
    capture::PictureReceiver subscribe() override { std::abort(); }
    capture::PictureSize picture_size() const override { return {64, 64}; }
    capture::PictureSize source_size() const override { return {64, 64}; }
    std::optional<capture::d3d11::DevicePair> gpu_device() const override {
        ++asked;
        return gpu_;
    }
    bool has_stopped() const override { return false; }
    bool left_sign_in_screen() const override { return false; }
    mutable int asked = 0;

private:
    std::optional<capture::d3d11::DevicePair> gpu_;
};

enum class Fault { None, NoHevc, NvencRefused, AmfRefused, NoTransform };

struct Case {
    const char* name;
    EncoderPreference preference;
    std::optional<std::string> software_variable;
    std::optional<std::uint32_t> vendor;  // none: the capture has no GPU device
    bool want_hevc;
    Fault fault;
    const char* encoder;  // or nullptr for an error
    std::vector<std::string> logs;
    bool asks_device = true;
};

const char* const kNoHardware =
    "No working hardware encoder. Select Automatic or Software in Advanced settings, or update your graphics driver.";

TEST(EncoderChoice, PreferenceEnvironmentDeviceVendorAndBackEndOutcomes) {
    testing::FakeRuntimes fakes;
    const std::string mf_ok = "using Media Foundation (GPU pipeline)";
    const Case cases[] = {
        {"software", EncoderPreference::Software, std::nullopt, 0x10DE, true, Fault::None, "OpenH264 (software)",
         {"using OpenH264 (software)"}, false},
        {"variable, auto", EncoderPreference::Auto, "", 0x10DE, false, Fault::None, "OpenH264 (software)",
         {"using OpenH264 (software)"}, false},
        {"variable, hardware", EncoderPreference::Hardware, "1", 0x10DE, false, Fault::None, nullptr, {}, false},
        {"nvidia hevc", EncoderPreference::Auto, std::nullopt, 0x10DE, true, Fault::None,
         "NVIDIA NVENC H.265 (GPU pipeline)", {"using NVIDIA NVENC H.265 (GPU pipeline)"}},
        {"nvidia h264", EncoderPreference::Hardware, std::nullopt, 0x10DE, false, Fault::None,
         "NVIDIA NVENC (GPU pipeline)", {"using NVIDIA NVENC (GPU pipeline)"}},
        {"nvidia without hevc", EncoderPreference::Auto, std::nullopt, 0x10DE, true, Fault::NoHevc,
         "NVIDIA NVENC (GPU pipeline)",
         {"GPU H.265 encoder unavailable (NVIDIA NVENC H.265 (GPU pipeline): this NVIDIA GPU cannot encode H.265); "
          "using H.264",
          "using NVIDIA NVENC (GPU pipeline)"}},
        {"amd hevc", EncoderPreference::Auto, std::nullopt, 0x1002, true, Fault::None, "AMD AMF (GPU pipeline)",
         {"GPU H.265 encoder unavailable (AMD AMF streams H.264 only); using H.264", "using AMD AMF (GPU pipeline)"}},
        {"amd refused", EncoderPreference::Auto, std::nullopt, 0x1002, false, Fault::AmfRefused,
         "Media Foundation (GPU pipeline)",
         {"native GPU encoder unavailable (AMD AMF (GPU pipeline): create context: AMF result 1); checking Windows "
          "encoders",
          mf_ok}},
        {"intel", EncoderPreference::Auto, std::nullopt, 0x8086, true, Fault::None, "Media Foundation (GPU pipeline)",
         {"GPU H.265 encoder unavailable (capture adapter uses the Windows hardware encoder path); using H.264",
          "native GPU encoder unavailable (capture adapter uses the Windows hardware encoder path); checking Windows "
          "encoders",
          mf_ok}},
        {"no device", EncoderPreference::Hardware, std::nullopt, std::nullopt, true, Fault::None,
         "Media Foundation (hardware)", {"using Media Foundation (hardware)"}},
        {"nothing works, auto", EncoderPreference::Auto, std::nullopt, 0x10DE, false, Fault::NvencRefused,
         "OpenH264 (software)",
         {"native GPU encoder unavailable (NVIDIA NVENC (GPU pipeline): open capture GPU session: NVENC status 20 ); "
          "checking Windows encoders",
          "Media Foundation encoder unavailable (no hardware H.264 encoder MFT on this machine); falling back to "
          "software",
          "using OpenH264 (software)"}},
        {"nothing works, hardware", EncoderPreference::Hardware, std::nullopt, 0x8086, false, Fault::NoTransform,
         nullptr,
         {"native GPU encoder unavailable (capture adapter uses the Windows hardware encoder path); checking Windows "
          "encoders",
          "Media Foundation encoder unavailable (no hardware H.264 encoder MFT on this machine); falling back to "
          "software"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.nvenc<void (*)()>("fake_nvenc_reset")();
        fakes.amf<void (*)()>("fake_amf_reset")();
        mf::SimulatedMediaFoundation machine;
        if (c.fault == Fault::NoHevc) fakes.nvenc<void (*)(int)>("fake_nvenc_set_hevc")(0);
        if (c.fault == Fault::NvencRefused) {
            fakes.nvenc<void (*)(const char*, int)>("fake_nvenc_refuse")("nvEncOpenEncodeSessionEx", 20);
            machine.transforms.clear();
        }
        if (c.fault == Fault::AmfRefused) fakes.amf<void (*)(const char*, int)>("fake_amf_refuse")("CreateContext", 1);
        if (c.fault == Fault::NoTransform) machine.transforms.clear();
        mf::set_simulated_media_foundation(machine);
        host::testing::ScopedEnv variable("QUILLMARSH_SOFTWARE_ENCODER", c.software_variable);
        DeviceCapture capture(c.vendor ? std::optional(testing::test_gpu(*c.vendor)) : std::nullopt);

        log::Capture logs;
        auto encoder = create_video_encoder({64, 64, 30, 1000}, capture, c.preference, c.want_hevc);
        if (c.encoder != nullptr) {
            ASSERT_TRUE(encoder.has_value()) << encoder.error().chain_text();
            EXPECT_EQ((*encoder)->name(), c.encoder);
        } else {
            ASSERT_FALSE(encoder.has_value());
            EXPECT_EQ(encoder.error().chain_text(), kNoHardware);
        }
        std::vector<std::string> lines;
        for (const auto& record : logs.records()) {
            if (record.target == "quillmarsh_host::encode") lines.push_back(record.message);
        }
        EXPECT_EQ(lines, c.logs);
        EXPECT_EQ(capture.asked > 0, c.asks_device);
    }
    mf::set_simulated_media_foundation({});
}

TEST(EncoderChoice, HardwareMediaFoundationIsNotWrappedAndAutoFallsBackToSoftware) {
    mf::SimulatedTransform failing_later;
    failing_later.failing_steps = {"ProcessInput"};
    mf::SimulatedMediaFoundation machine;
    machine.transforms = {failing_later};
    mf::set_simulated_media_foundation(machine);
    auto gpu = testing::test_gpu(0x8086);
    auto picture = testing::gpu_picture(gpu, std::vector<std::uint8_t>(64 * 64 * 4, 0x40), 64, 64, runtime::now());

    auto hardware = choose_encoder({64, 64, 30, 1000}, gpu, EncoderPreference::Hardware, false);
    ASSERT_TRUE(hardware.has_value());
    EXPECT_FALSE((*hardware)->encode_frame(picture, false).has_value());
    EXPECT_EQ((*hardware)->name(), "Media Foundation (GPU pipeline)");

    log::Capture logs;
    auto automatic = choose_encoder({64, 64, 30, 1000}, gpu, EncoderPreference::Auto, false);
    ASSERT_TRUE(automatic.has_value());
    auto output = (*automatic)->encode_frame(picture, false);
    ASSERT_TRUE(output.has_value());
    EXPECT_TRUE(output->has_value() && (*output)->keyframe);
    EXPECT_EQ((*automatic)->name(), "OpenH264 (software)");
    EXPECT_TRUE(logs.contains("Media Foundation (GPU pipeline) failed during encoding (ProcessInput: Unspecified error "
                              "(HRESULT 0x80004005)); switching encoder"));
    mf::set_simulated_media_foundation({});
}

TEST(EncoderChoice, BackEndNamesAreFixed) {
    const std::vector<std::string_view> names(encoder_backend_names().begin(), encoder_backend_names().end());
    EXPECT_EQ(names, (std::vector<std::string_view>{"NVIDIA NVENC H.265 (GPU pipeline)", "NVIDIA NVENC (GPU pipeline)",
                                                    "AMD AMF (GPU pipeline)", "Media Foundation (hardware)",
                                                    "OpenH264 (software)"}));
}

}  // namespace
}  // namespace quillmarsh::host::encode
