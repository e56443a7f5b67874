// The stream-start lookup of the sizes the encoder kept up with, and the file they are kept in.

#include "encoder_load/start_limit.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/common/unix_time.hpp"

namespace quillmarsh::host::encoder_load {
namespace {

constexpr std::uint64_t kNow = 1'800'000'000;

struct LookupCase {
    const char* name;
    std::vector<Limit> limits;
    PlannedPicture planned;
    std::uint64_t now;
    std::optional<std::uint32_t> height;
};

class StartLimitLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(StartLimitLookup, StartsBelowWhatTheEncoderFellBehindOn) {
    const LookupCase& c = GetParam();
    LimitsStore store;
    store.limits.limits = c.limits;
    EXPECT_EQ(remembered_start_height(store, c.planned, c.now), c.height);
}

constexpr PlannedPicture k1080{.width = 1920, .height = 1080, .hevc = false, .fps = 60};
constexpr std::uint64_t k720p = 1280 * 720;

INSTANTIATE_TEST_SUITE_P(
    Cases, StartLimitLookup,
    ::testing::Values(
        LookupCase{"SevenTwentyRemembered", {{false, 60, k720p, kNow}}, k1080, kNow, 720},
        LookupCase{"OddHeightsRoundDown", {{false, 60, 1'500'000, kNow}}, k1080, kNow, 918},  // round(918.6) = 919
        LookupCase{"NeverBelow720", {{false, 60, 100, kNow}}, k1080, kNow, 720},
        LookupCase{"WithinTenPercent", {{false, 60, 1'900'000, kNow}}, k1080, kNow, std::nullopt},
        LookupCase{"At720Already", {{false, 60, 100, kNow}}, {1280, 720, false, 60}, kNow, std::nullopt},
        LookupCase{"OtherCodec", {{true, 60, k720p, kNow}}, k1080, kNow, std::nullopt},
        LookupCase{"OtherRate", {{false, 30, k720p, kNow}}, k1080, kNow, std::nullopt},
        LookupCase{"OnlyTheFirstEntryCounts", {{false, 60, 1920 * 1080, kNow}, {false, 60, k720p, kNow}}, k1080, kNow,
                   std::nullopt},
        LookupCase{"TwoWeeksOld", {{false, 60, k720p, kNow - 1'209'600}}, k1080, kNow, 720},
        LookupCase{"TwoWeeksAndASecondOld", {{false, 60, k720p, kNow - 1'209'601}}, k1080, kNow, std::nullopt},
        LookupCase{"ClockBefore1970", {{false, 60, k720p, kNow - 2'000'000}}, k1080, 0, 720},
        LookupCase{"RecordedInTheFuture", {{false, 60, k720p, kNow + 50}}, k1080, kNow, 720},
        LookupCase{"NothingRemembered", {}, k1080, kNow, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartLimit, CapsTheStreamAndLetsItRiseQuickly) {
    session::StreamControls controls;
    controls.limits_store->limits.limits = {{false, 60, k720p, unix_time_seconds()}};
    log::Capture capture{log::Filter(log::Level::Info)};
    apply_start_limit(controls, k1080);
    EXPECT_EQ(controls.encoder_height_cap.load(), 720u);
    EXPECT_TRUE(controls.load_state.quick_raise);
    EXPECT_EQ(capture.count("the encoder fell behind on pictures this large before: starting 1920x1080 at 720 lines"), 1u);

    session::StreamControls other;
    apply_start_limit(other, k1080);
    EXPECT_EQ(other.encoder_height_cap.load(), 0u);
    EXPECT_FALSE(other.load_state.quick_raise);
}

struct FileCase {
    const char* name;
    const char* text;
    std::size_t entries;
};

class LimitsFile : public ::testing::TestWithParam<FileCase> {};

// Only version 2 is read, in either of its forms; the path stays, so a save replaces the rest.
TEST_P(LimitsFile, ReadsVersionTwoOnly) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("limits-file-" + std::to_string(::getpid()) + "-" + GetParam().name);
    std::filesystem::create_directories(folder);
    const auto file = folder / kLimitsFileName;
    ASSERT_TRUE(write_private_file(file, GetParam().text));
    LimitsStore store;
    load_limits(store, file);
    EXPECT_EQ(store.limits.limits.size(), GetParam().entries);
    EXPECT_EQ(store.path, file);
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LimitsFile,
    ::testing::Values(
        FileCase{"Object", R"({"version":2,"limits":[{"hevc":false,"fps":60,"pixels":921600,"recorded":5}]})", 1},
        FileCase{"ArrayForm", R"([2,[{"hevc":true,"fps":30,"pixels":921600,"recorded":5,"later":1}]])", 1},
        FileCase{"WithoutRecorded", R"({"version":2,"limits":[{"hevc":false,"fps":60,"pixels":921600},[true,30,2073600]]})", 2},
        FileCase{"WithoutFps", R"({"version":2,"limits":[{"hevc":false,"pixels":921600,"recorded":5}]})", 0},
        FileCase{"VersionOne", R"({"version":1,"limits":[{"hevc":false,"fps":60,"pixels":921600,"recorded":5}]})", 0},
        FileCase{"NoVersion", R"({"limits":[{"hevc":false,"fps":60,"pixels":921600,"recorded":5}]})", 0},
        FileCase{"Malformed", R"({"version":2,"limits":[)", 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmarsh::host::encoder_load
