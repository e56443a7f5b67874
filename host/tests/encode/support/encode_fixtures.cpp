#include "encode/support/encode_fixtures.hpp"

#include <gtest/gtest.h>

#include "capture/capture_gpu.hpp"
#include "capture/nv12_converter.hpp"
#include "capture/synthetic_picture.hpp"
#include "quillmarsh/platform/system_library.hpp"

namespace quillmarsh::host::testing {

namespace {

void* open_fake(const char* file) {
    const std::string path = std::string(QUILLMARSH_FAKE_SYSTEM_FOLDER) + "/" + file;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) ADD_FAILURE() << "cannot open " << path << ": " << dlerror();
    return handle;
}

}  // namespace

FakeRuntimes::FakeRuntimes()
    : nvenc_(open_fake("nvEncodeAPI64.dll")), amf_(open_fake("amfrt64.dll")) {
    platform::set_system_folder(QUILLMARSH_FAKE_SYSTEM_FOLDER);
    nvenc<void (*)()>("fake_nvenc_reset")();
    amf<void (*)()>("fake_amf_reset")();
}

FakeRuntimes::~FakeRuntimes() {
    nvenc<void (*)()>("fake_nvenc_reset")();
    amf<void (*)()>("fake_amf_reset")();
    dlclose(amf_);
    dlclose(nvenc_);
}

long FakeRuntimes::nvenc_count(const char* what) const { return nvenc<long (*)(const char*)>("fake_nvenc_count")(what); }
long FakeRuntimes::amf_count(const char* what) const { return amf<long (*)(const char*)>("fake_amf_count")(what); }

capture::d3d11::DevicePair test_gpu(std::uint32_t vendor_id) {
    auto simulated = platform::d3d11::simulated_gpu();
    simulated.vendor_id = vendor_id;
    platform::d3d11::set_simulated_gpu(simulated);
    auto device = platform::d3d11::create_device();
    EXPECT_TRUE(device.has_value());
    auto gpu = capture::create_capture_gpu(*device);
    EXPECT_TRUE(gpu.has_value());
    return *gpu;
}

std::vector<std::uint8_t> synthetic_bgrx(std::uint32_t width, std::uint32_t height, std::uint32_t index,
                                         std::uint32_t fps) {
    capture::SyntheticScene scene{width, height, float(index) / float(std::max(fps, 1u)), index, false, index * 16u};
    return capture::draw_synthetic_picture(scene);
}

capture::CapturedPicture cpu_picture(std::vector<std::uint8_t> bgrx, std::uint32_t width, std::uint32_t height,
                                     runtime::Instant captured_at) {
    auto pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(bgrx));
    return capture::CapturedPicture{pixels, captured_at, 1, width, height};
}

capture::CapturedPicture gpu_picture(const capture::d3d11::DevicePair& gpu, const std::vector<std::uint8_t>& bgrx,
                                     std::uint32_t width, std::uint32_t height, runtime::Instant captured_at) {
    auto picture = capture::upload_bgra(gpu, width, height, bgrx);
    EXPECT_TRUE(picture.has_value());
    return capture::CapturedPicture{*picture, captured_at, 1, width, height};
}

capture::d3d11::TexturePtr nv12_texture(const capture::d3d11::DevicePair& gpu, const std::vector<std::uint8_t>& bgrx,
                                        std::uint32_t width, std::uint32_t height) {
    auto picture = capture::upload_bgra(gpu, width, height, bgrx);
    auto converter = capture::create_video_processor(gpu, width, height, width, height, 60);
    EXPECT_TRUE(picture.has_value() && converter.has_value());
    auto texture = (*converter)->convert_to_nv12(*(*picture)->texture);
    EXPECT_TRUE(texture.has_value());
    return *texture;
}

}  // namespace quillmarsh::host::testing
