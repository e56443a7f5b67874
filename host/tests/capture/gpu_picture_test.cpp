#include <gtest/gtest.h>

#include "capture/capture_gpu.hpp"
#include "capture/nv12_converter.hpp"
#include "capture/picture_bytes.hpp"
#include "quillmarsh/common/log.hpp"

namespace quillmarsh::host::capture {
namespace {

d3d11::DevicePair capture_gpu() {
    auto device = d3d11::create_device();
    EXPECT_TRUE(device);
    auto gpu = create_capture_gpu(*device);
    EXPECT_TRUE(gpu) << gpu.error().chain_text();
    return *gpu;
}

std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < out.size(); i += 4) {
        out[i] = b;
        out[i + 1] = g;
        out[i + 2] = r;
        out[i + 3] = 255;
    }
    return out;
}

TEST(CaptureGpu, ProtectedDeviceAndAdapterLine) {
    log::Capture logs;
    auto gpu = capture_gpu();
    EXPECT_TRUE(gpu.device->multithread_protected());
    EXPECT_EQ(gpu.device->gpu_thread_priority(), 7);
    EXPECT_TRUE(logs.contains("Capture GPU: Quillmarsh simulated GPU (vendor 1414)"));
}

TEST(CaptureGpu, RefusedPriorityOnlyLogsAndUnreadableAdapterFails) {
    const auto saved = d3d11::simulated_gpu();
    auto machine = saved;
    machine.thread_priority_refused = true;
    d3d11::set_simulated_gpu(machine);
    {
        log::Capture logs;
        auto gpu = create_capture_gpu(*d3d11::create_device());
        EXPECT_TRUE(gpu);
        EXPECT_TRUE(logs.contains("capture GPU thread priority unchanged: access denied"));
    }
    machine.adapter_unreadable = true;
    d3d11::set_simulated_gpu(machine);
    EXPECT_FALSE(create_capture_gpu(*d3d11::create_device()));
    d3d11::set_simulated_gpu(saved);
}

TEST(CaptureGpu, UploadChecksTheByteCount) {
    auto gpu = capture_gpu();
    auto bytes = solid(4, 2, 1, 2, 3);
    bytes.pop_back();
    auto picture = upload_bgra(gpu, 4, 2, bytes);
    ASSERT_FALSE(picture);
    EXPECT_EQ(picture.error().message(), "picture of 31 bytes for 4x2");
    EXPECT_EQ(gpu.device->textures_created(), 0u);
}

// BT.601 limited range: Y = 16 + 219 * luma; U, V centred on 128 with 224 steps.
struct Yuv {
    int y, u, v;
};

Yuv bt601_limited(int r, int g, int b) {
    const double y = 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0;
    const double u = 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0;
    const double v = 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0;
    return {static_cast<int>(y + 0.5), static_cast<int>(u + 0.5), static_cast<int>(v + 0.5)};
}

TEST(Nv12Converter, ScalesAndWritesLimitedRange) {
    const struct {
        int r, g, b;
    } colours[] = {{255, 255, 255}, {0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 64, 200}};
    auto gpu = capture_gpu();
    for (const auto& c : colours) {
        auto picture = upload_bgra(gpu, 64, 36, solid(64, 36, c.b, c.g, c.r));
        ASSERT_TRUE(picture);
        auto converter = create_video_processor(gpu, 64, 36, 32, 18, 0);
        ASSERT_TRUE(converter);
        const auto flushes = gpu.device->flushes();
        auto nv12 = (*converter)->convert_to_nv12(*(*picture)->texture);
        ASSERT_TRUE(nv12) << nv12.error().chain_text();
        EXPECT_EQ(gpu.device->flushes(), flushes + 1);
        const auto* header = (*nv12)->header();
        ASSERT_EQ(header->format, unsigned{QM_GPU_FORMAT_NV12});
        ASSERT_EQ(header->width, 32u);
        ASSERT_EQ(header->height, 18u);
        const auto* pixels = qm_gpu_texture_const_pixels(header);
        const Yuv want = bt601_limited(c.r, c.g, c.b);
        EXPECT_NEAR(pixels[5 * header->row_pitch + 7], want.y, 2) << c.r << "," << c.g << "," << c.b;
        const auto* uv = pixels + std::size_t{header->row_pitch} * 18 + 4 * header->row_pitch + 6;
        EXPECT_NEAR(uv[0], want.u, 2);
        EXPECT_NEAR(uv[1], want.v, 2);
    }
}

TEST(Nv12Converter, RefusesWhatTheGpuCannotDo) {
    const auto saved = d3d11::simulated_gpu();
    const std::pair<bool, const char*> cases[] = {{true, "GPU cannot process BGRA input"},
                                                  {false, "GPU cannot produce NV12"}};
    for (const auto& [bgra, text] : cases) {
        auto machine = saved;
        (bgra ? machine.bgra_input_supported : machine.nv12_output_supported) = false;
        d3d11::set_simulated_gpu(machine);
        auto converter = create_video_processor(*d3d11::create_device(), 64, 36, 32, 18, 30);
        ASSERT_FALSE(converter);
        EXPECT_EQ(converter.error().message(), text);
    }
    d3d11::set_simulated_gpu(saved);
}

TEST(PictureBytes, ResampleNearest) {
    std::vector<std::uint8_t> source(4 * 2 * 4);
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i);
    const auto half = resample_nearest(source, 4, 2, 2, 1);
    EXPECT_EQ(half, (std::vector<std::uint8_t>{0, 1, 2, 3, 8, 9, 10, 11}));
    const auto doubled = resample_nearest(source, 4, 2, 8, 4);
    EXPECT_EQ(doubled.size(), 8u * 4 * 4);
    EXPECT_EQ(doubled[(3 * 8 + 7) * 4], source[(1 * 4 + 3) * 4]);
    EXPECT_TRUE(resample_nearest(source, 4, 2, 0, 5).empty());
}

TEST(PictureBytes, CpuPictureIsItsOwnBufferAndGpuIsReadBackScaled) {
    auto cpu = std::make_shared<const std::vector<std::uint8_t>>(solid(2, 2, 9, 8, 7));
    auto same = read_texture_to_cpu({.data = cpu, .width = 2, .height = 2});
    ASSERT_TRUE(same);
    EXPECT_EQ(same->get(), cpu.get());

    auto gpu = capture_gpu();
    auto texture = upload_bgra(gpu, 2560, 1440, solid(2560, 1440, 10, 20, 30));
    ASSERT_TRUE(texture);
    auto bytes = read_texture_to_cpu({.data = *texture, .width = 1920, .height = 1080});
    ASSERT_TRUE(bytes) << bytes.error().chain_text();
    ASSERT_EQ((*bytes)->size(), std::size_t{1920} * 1080 * 4);
    EXPECT_EQ((**bytes)[0], 10);
    EXPECT_EQ((**bytes)[(1920 * 1080 - 1) * 4 + 2], 30);
}

}  // namespace
}  // namespace quillmarsh::host::capture
