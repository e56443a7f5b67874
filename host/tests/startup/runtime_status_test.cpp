#include <gtest/gtest.h>

#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/testing/temp_dir.hpp"
#include "startup/runtime_status.hpp"

namespace quillmarsh::host::runtime_status {
namespace {

constexpr std::uint64_t kNow = 1'700'000'010'000;

StatusReading reading(std::string device, std::uint64_t updated, std::uint32_t viewers = 1, bool removed = false) {
    return StatusReading{std::move(device), updated, viewers, removed};
}

TEST(RuntimeStatusLiveness, JudgesAgeDeviceAndRemoval) {
    struct Case {
        const char* name;
        StatusReading status;
        bool live;
    };
    const Case cases[] = {
        {"9,999 ms old", reading("dev-1", kNow - 9999), true},
        {"10,000 ms old", reading("dev-1", kNow - 10000), false},
        {"written now", reading("dev-1", kNow), true},
        {"1 ms in the future", reading("dev-1", kNow + 1), false},
        {"never stamped", reading("dev-1", 0), false},
        {"another device", reading("dev-2", kNow - 1), false},
        {"removed and fresh", reading("dev-1", kNow - 1, 1, true), false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_live(c.status, "dev-1", kNow), c.live) << c.name;
}

TEST(RuntimeStatusFile, WrittenCompactInItsMemberOrder) {
    quillmarsh::testing::TempDir dir;
    RuntimeStatus status{.pid = 42, .device_id = "dev-1", .last_heartbeat_ms = 7, .signaling_ready = true, .viewers = 1};
    ASSERT_TRUE(write_runtime_status_to(status_path_in(dir.path()), status, kNow).has_value());
    EXPECT_EQ(status.updated_at_ms, kNow);
    EXPECT_EQ(read_file(status_path_in(dir.path())).value(),
              "{\"pid\":42,\"deviceId\":\"dev-1\",\"updatedAtMs\":1700000010000,\"lastHeartbeatMs\":7,"
              "\"signalingReady\":true,\"viewers\":1,\"lastError\":null,\"reachability\":{\"state\":\"unknown\","
              "\"method\":null,\"publicAddress\":null,\"port\":47821,\"ipv6\":false,\"doubleNat\":null,"
              "\"checkedAtMs\":0}}");
    status.removed = true;
    ASSERT_TRUE(write_runtime_status_to(status_path_in(dir.path()), status, kNow).has_value());
    EXPECT_TRUE(read_file(status_path_in(dir.path())).value().ends_with("\"checkedAtMs\":0},\"removed\":true}"));
    EXPECT_TRUE(runtime_status_removed(dir.path(), "dev-1"));
    EXPECT_FALSE(runtime_status_removed(dir.path(), "dev-2"));
}

TEST(RuntimeStatusFile, ReadersKnowFourMembersAndRefuseTheRest) {
    struct Case {
        const char* text;
        bool parses;
    };
    const Case cases[] = {
        {R"({"deviceId":"d","updatedAtMs":5,"viewers":1,"other":[1,2]})", true},
        {R"({})", true},
        {R"(  {"viewers":1}  )", true},
        {R"({"viewers":"1"})", false},
        {R"({"viewers":1,"viewers":1})", false},
        {R"({"viewers":1} x)", false},
        {R"([1])", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::holds_alternative<StatusReading>(parse_runtime_status(c.text)), c.parses) << c.text;
    }
}

TEST(RuntimeStatusFile, AFileCaughtMidWriteIsReadAgainThreeTimesAtMost) {
    struct Case {
        int unparsable_reads;
        std::uint32_t viewers;
        int reads;
    };
    const Case cases[] = {{0, 1, 1}, {1, 1, 2}, {3, 1, 4}, {4, 0, 4}};
    for (const auto& c : cases) {
        int reads = 0;
        int pauses = 0;
        auto viewers = read_live_runtime_status(
            std::string("dev-1"),
            [&]() -> StatusFile {
                return ++reads <= c.unparsable_reads ? StatusFile(Unparsable{}) : StatusFile(reading("dev-1", kNow - 5));
            },
            [&] { ++pauses; }, kNow);
        EXPECT_EQ(viewers, c.viewers) << c.unparsable_reads;
        EXPECT_EQ(reads, c.reads) << c.unparsable_reads;
        EXPECT_EQ(pauses, c.reads - 1) << c.unparsable_reads;
    }
}

TEST(RuntimeStatusFile, NothingIsReadWithoutADeviceAndOtherDevicesAreNotRetried) {
    int reads = 0;
    EXPECT_EQ(read_live_runtime_status(std::nullopt, [&]() -> StatusFile { return ++reads, Absent{}; }, [] {}, kNow), 0u);
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(read_live_runtime_status(std::string("dev-1"), [&]() -> StatusFile { return ++reads, reading("dev-2", kNow); },
                                       [] {}, kNow),
              0u);
    EXPECT_EQ(reads, 1);
}

}  // namespace
}  // namespace quillmarsh::host::runtime_status
