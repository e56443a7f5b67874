#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "quillmarsh/platform/simulated_video_encoder.hpp"
#include "support/client_process.hpp"

namespace quillmarsh::viewer::window {
namespace {

// quillmarsh-client --selftest-decode on 30 zero-latency x264 pictures: one summary line, one 960 × 540
// picture next to the input.
TEST(SelftestDecode, DecodesAFileThroughTheDisplayPath) {
    const auto dir = std::filesystem::temp_directory_path() / ("selftest-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto input = dir / "clip.h264";
    {
        auto encoder = platform::simulated::make_x264(320, 192, 60, 800);
        std::vector<std::uint8_t> nv12(320 * 192 * 3 / 2, 128);
        std::ofstream out(input, std::ios::binary);
        for (int i = 0; i < 30; ++i) {
            for (std::size_t p = 0; p < 320 * 192; ++p) nv12[p] = static_cast<std::uint8_t>(16 + (p + i) % 200);
            const auto picture = encoder->encode_planes(nv12.data(), 320, i == 0, i);
            out.write(reinterpret_cast<const char*>(picture.bytes.data()), static_cast<std::streamsize>(picture.bytes.size()));
        }
    }
    const auto result = testing::run_client({"--selftest-decode", input.string()}, {{{"LP_NUM_THREADS", "0"}}});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const auto ppm = dir / "clip.ppm";
    EXPECT_EQ(result.out, "access units 30 \u00b7 decoded 30 \u00b7 GPU decode true \u00b7 wrote " + ppm.string() + "\n");
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) files += entry.path().extension() == ".ppm";
    EXPECT_EQ(files, 1u);
    std::ifstream picture(ppm, std::ios::binary);
    std::string header(15, '\0');
    picture.read(header.data(), 15);
    EXPECT_EQ(header, "P6\n960 540\n255\n");
    EXPECT_EQ(std::filesystem::file_size(ppm), 15u + 960u * 540u * 3u);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quillmarsh::viewer::window
