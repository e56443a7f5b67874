#include <cstdlib>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "encode/support/encode_fixtures.hpp"
#include "quillmarsh/gpu_encoder/gpu_encoder.h"
#include "quillmarsh/gpu_encoder/vbv.hpp"
#include "quillmarsh/platform/system_library.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

namespace quillmarsh::host::encode {
namespace {

using testing::FakeRuntimes;

TEST(GpuShim, VbvHoldsTwoPicturesAndNeverLessThan1000Bits) {
    struct Case {
        std::uint32_t kbps, fps;
        std::int64_t bits;
    };
    const Case cases[] = {{1, 60, 1000}, {100, 60, 3332}, {5000, 0, 10'000'000}, {5000, 1, 10'000'000},
                          {20000, 60, 666'666}};
    for (const Case& c : cases) {
        EXPECT_EQ(gpu_encoder::nvenc_vbv_bits(c.kbps, c.fps), c.bits) << c.kbps << " at " << c.fps;
        EXPECT_EQ(gpu_encoder::amf_vbv_bits(c.kbps, c.fps), c.bits) << c.kbps << " at " << c.fps;
    }
}

TEST(GpuShim, LastErrorTextsBelongToOneThreadAndOneBackEnd) {
    FakeRuntimes fakes;
    auto device = testing::test_gpu(0x10DE);
    fakes.nvenc<void (*)(const char*, int)>("fake_nvenc_refuse")("nvEncOpenEncodeSessionEx", 20);
    fakes.amf<void (*)(const char*, int)>("fake_amf_refuse")("CreateContext", 1);
    // On a thread of its own: the texts are per thread, and earlier tests of this process may leave theirs
    // on the main one.
    std::thread first([&] {
        EXPECT_EQ(nvenc_create_h264(device.device.get(), 64, 64, 30, 1000), nullptr);
        EXPECT_STREQ(nvenc_last_error(), "open capture GPU session: NVENC status 20 ");
        EXPECT_STREQ(amf_last_error(), "");

        std::string other_nvenc, other_amf;
        std::thread other([&] {
            other_nvenc = nvenc_last_error();
            EXPECT_EQ(amf_create(device.device.get(), 64, 64, 30, 1000), nullptr);
            other_amf = amf_last_error();
        });
        other.join();
        EXPECT_EQ(other_nvenc, "");
        EXPECT_EQ(other_amf, "create context: AMF result 1");
        EXPECT_STREQ(amf_last_error(), "");
        EXPECT_STREQ(nvenc_last_error(), "open capture GPU session: NVENC status 20 ");

        fakes.nvenc<void (*)(uint32_t)>("fake_nvenc_set_max_version")(0xB1);
        EXPECT_EQ(nvenc_create_h265(device.device.get(), 64, 64, 30, 1000), nullptr);
        EXPECT_STREQ(nvenc_last_error(), "NVIDIA driver is too old for NVENC API 12.0; update the graphics driver");
        nvenc_destroy(nullptr);
        amf_destroy(nullptr);
    });
    first.join();
}

TEST(GpuShim, DescriptorsNameTheirBackEnds) {
    EXPECT_STREQ(quillmarsh_nvenc_h264_backend.name, "NVIDIA NVENC (GPU pipeline)");
    EXPECT_STREQ(quillmarsh_nvenc_h265_backend.name, "NVIDIA NVENC H.265 (GPU pipeline)");
    EXPECT_STREQ(quillmarsh_amf_backend.name, "AMD AMF (GPU pipeline)");
    EXPECT_EQ(quillmarsh_nvenc_h265_backend.submit_frame, quillmarsh_nvenc_h264_backend.submit_frame);
    EXPECT_NE(quillmarsh_nvenc_h265_backend.create, quillmarsh_nvenc_h264_backend.create);
}

// The runtime is loaded once per process, so each case runs in a process of its own.
class GpuShimLoading : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(GpuShimLoading, ARuntimeOnlyOnTheSearchPathIsNotInstalled) {
    quillmarsh::testing::TempDir empty;
    ::setenv("LD_LIBRARY_PATH", QUILLMARSH_FAKE_ELSEWHERE_FOLDER, 1);
    EXPECT_EXIT(
        {
            platform::set_system_folder(empty.path());
            const bool on_search_path = dlopen("nvEncodeAPI64.dll", RTLD_NOW) != nullptr;
            auto device = testing::test_gpu(0x10DE);
            const bool refused = nvenc_create_h264(device.device.get(), 64, 64, 30, 1000) == nullptr;
            const bool text = std::string(nvenc_last_error()) ==
                              "NVIDIA encoding runtime is not installed in Windows System32";
            std::_Exit(on_search_path && refused && text ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    ::unsetenv("LD_LIBRARY_PATH");
}

TEST_F(GpuShimLoading, AFailedFirstLoadIsFinal) {
    quillmarsh::testing::TempDir empty;
    EXPECT_EXIT(
        {
            platform::set_system_folder(empty.path());
            auto device = testing::test_gpu(0x1002);
            const bool first = amf_create(device.device.get(), 64, 64, 30, 1000) == nullptr;
            platform::set_system_folder(QUILLMARSH_FAKE_SYSTEM_FOLDER);
            const bool second = amf_create(device.device.get(), 64, 64, 30, 1000) == nullptr;
            const bool text = std::string(amf_last_error()) == "AMD runtime is not installed in Windows System32";
            std::_Exit(first && second && text ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(GpuShimLoading, ALoadedRuntimeServesEverySession) {
    EXPECT_EXIT(
        {
            platform::set_system_folder(QUILLMARSH_FAKE_SYSTEM_FOLDER);
            auto device = testing::test_gpu(0x1002);
            void* first = amf_create(device.device.get(), 64, 64, 30, 1000);
            platform::set_system_folder("/nonexistent");
            void* second = amf_create(device.device.get(), 64, 64, 30, 1000);
            const bool both = first != nullptr && second != nullptr;
            amf_destroy(first);
            amf_destroy(second);
            std::_Exit(both ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SystemLibrary, OnlyBareFileNamesAreLoaded) {
    for (const char* name : {"", "..", "../nvEncodeAPI64.dll", "/usr/lib/libc.so.6", "sub/amfrt64.dll"}) {
        EXPECT_FALSE(platform::load_system_library(name).has_value()) << name;
    }
}

}  // namespace
}  // namespace quillmarsh::host::encode
