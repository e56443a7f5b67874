#include "startup/dispatch.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::host::dispatch {
namespace {

struct RunCase {
    std::optional<std::uint32_t> fps;
    std::optional<std::uint32_t> bitrate;
    std::uint32_t max_fps;
    std::uint32_t max_bitrate_kbps;
};

TEST(DispatchTest, RunLimitsAreClamped) {
    const std::vector<RunCase> cases = {
        {std::nullopt, std::nullopt, 75, 30000}, {0, std::nullopt, 1, 30000},  {500, std::nullopt, 240, 30000},
        {240, std::nullopt, 240, 30000},         {30, 100, 30, 500},           {std::nullopt, 300000, 75, 200000},
        {std::nullopt, 7000, 75, 7000},
    };
    for (const auto& c : cases) {
        config::Config config;
        config.max_fps = 75;
        config.max_bitrate_kbps = 30000;
        apply_run_limits(config, cli::Run{c.fps, c.bitrate, false});
        EXPECT_EQ(config.max_fps, c.max_fps);
        EXPECT_EQ(config.max_bitrate_kbps, c.max_bitrate_kbps);
    }
}

TEST(DispatchTest, BenchDisplayNumbers) {
    EXPECT_EQ(bench_display("ALL"), kAllDisplays);
    EXPECT_EQ(bench_display("aLl"), kAllDisplays);
    EXPECT_EQ(bench_display("2"), 2u);
    EXPECT_EQ(bench_display("+3"), 3u);
    EXPECT_EQ(bench_display("4294967295"), 4294967295u);
    for (std::string_view refused : {"-1", "x", "", "+", " 1", "1 ", "4294967296", "alll", "++1", "0x1"}) {
        auto display = bench_display(refused);
        ASSERT_FALSE(display) << refused;
        EXPECT_EQ(display.error().chain_text(), "--monitor takes a display number or all");
    }
}

}  // namespace
}  // namespace quillmarsh::host::dispatch
