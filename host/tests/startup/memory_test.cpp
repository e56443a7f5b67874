#include <gtest/gtest.h>

#include "startup/memory.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/platform/process_memory.hpp"

namespace quillmarsh::host::memory {
namespace {

using namespace std::chrono_literals;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(MemoryLimits, FromTheVariable) {
    const MemoryLimits defaults;
    struct Case {
        std::optional<std::string_view> value;
        MemoryLimits limits;
    };
    const Case cases[] = {
        {std::nullopt, defaults},
        {"512", {536870912, 536870912, 1073741824}},
        {"+512", {536870912, 536870912, 1073741824}},
        {"0", {0, 0, 0}},
        {"512MB", defaults},
        {" 512", defaults},
        {"-1", defaults},
        {"", defaults},
        {"1.5", defaults},
        {"99999999999999999999999", defaults},
        {"17592186044416", {kMax, kMax, kMax}},
    };
    for (const auto& c : cases) EXPECT_EQ(memory_limits_from_text(c.value), c.limits) << c.value.value_or("(unset)");
}

TEST(MemoryCheck, WarnsAndRestartsAtTheThresholds) {
    const MemoryLimits limits{100, 200, 400};
    struct Case {
        std::uint64_t bytes;
        bool viewer;
        std::optional<std::uint64_t> restart_limit;
        bool warns;
    };
    const Case cases[] = {
        {99, false, std::nullopt, false}, {100, false, std::nullopt, true}, {200, false, 200, false},
        {200, true, std::nullopt, true},  {399, true, std::nullopt, true},  {400, true, 400, false},
        {400, false, 200, false},
    };
    for (const auto& c : cases) {
        log::Capture capture;
        MemoryWatch watch;
        auto restart = check_memory(limits, watch, c.bytes, c.viewer, runtime::Instant{} + 1h);
        EXPECT_EQ(restart ? std::optional(restart->limit_bytes) : std::nullopt, c.restart_limit) << c.bytes;
        EXPECT_EQ(capture.contains("host memory is high"), c.warns) << c.bytes;
        EXPECT_EQ(watch.peak, c.bytes);
    }
}

TEST(MemoryCheck, WarnsAgainOnlyTenMinutesLaterAndIgnoresUnreadableCounters) {
    log::Capture capture;
    const MemoryLimits limits{100 * kMiB, 1000 * kMiB, 2000 * kMiB};
    MemoryWatch watch;
    const auto start = runtime::Instant{} + 1h;
    EXPECT_FALSE(check_memory(limits, watch, std::nullopt, false, start));
    EXPECT_EQ(watch.peak, 0u);
    for (int minute = 0; minute <= 10; ++minute) {
        (void)check_memory(limits, watch, 150 * kMiB, true, start + minute * 60s);
    }
    EXPECT_EQ(capture.count("host memory is high: 150 MB (peak 150 MB), during a session"), 2u);
}

TEST(MemoryReplacement, RunsRunAgainWithTheDefaultLimits) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> replacement;
    };
    const Case cases[] = {
        {{"run", "--background"}, {"run", "--background"}},
        {{"--api", "https://127.0.0.1:9", "run"}, {"--api", "https://127.0.0.1:9", "run"}},
        {{"run", "--fps", "30", "--api", "https://127.0.0.1:9", "--bitrate", "9000"},
         {"run", "--fps", "30", "--api", "https://127.0.0.1:9", "--bitrate", "9000"}},
        // The pairing's code is spent: the replacement runs the pairing it made.
        {{"pair", "ABC123", "--run"}, {"run"}},
        {{"--api=https://127.0.0.1:9", "pair", "ABC123", "--run", "--json"}, {"--api=https://127.0.0.1:9", "run"}},
    };
    for (const auto& c : cases) {
        auto replacement = replacement_for(c.arguments, {"PATH=/bin", "QUILLMARSH_MEMORY_LIMIT_MB=512"}, 77);
        EXPECT_EQ(replacement.arguments, c.replacement);
        EXPECT_EQ(replacement.environment, (std::vector<std::string>{"PATH=/bin", "QUILLMARSH_REPLACING=77"}));
    }
}

TEST(MemoryReplacement, ASupervisorRestartsTheHostItself) {
    EXPECT_TRUE(supervised({"QUILLMARSH_SUPERVISED="}));
    EXPECT_TRUE(supervised({"XPC_SERVICE_NAME=com.quillmarsh.host"}));
    EXPECT_FALSE(supervised({"XPC_SERVICE_NAME=com.quillmarsh.hostx", "QUILLMARSH_SUPERVISEDX=1"}));
}

TEST(PrivateMemory, CountsAnonymousAndSwappedMemory) {
    EXPECT_EQ(platform::private_bytes_from_status("Name:\thost\nRssAnon:\t   2048 kB\nVmSwap:\t 1024 kB\n"), 3072u * 1024);
    EXPECT_EQ(platform::private_bytes_from_status("Name:\thost\n"), std::nullopt);
    EXPECT_GT(platform::private_memory_bytes().value_or(0), 0u);
}

}  // namespace
}  // namespace quillmarsh::host::memory
