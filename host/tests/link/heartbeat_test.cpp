#include <gtest/gtest.h>

#include "agent/agent_heartbeat.hpp"
#include "link/heartbeat.hpp"
#include "quillmarsh/common/log.hpp"
#include "support/agent_harness.hpp"

namespace quillmarsh::host {
namespace {

using namespace std::chrono_literals;
using testing::AgentHarness;
namespace rt = runtime;

TEST(HeartbeatBody, AsksForTheAccountOnlyWhenWanted) {
    heartbeat::HeartbeatInput input{.device_id = "dev-1", .agent_token = "t"};
    const std::string reach =
        R"("reachability":{"state":"unknown","method":null,"publicAddress":null,"port":47821,"ipv6":false,"doubleNat":null,"checkedAtMs":0})";
    EXPECT_EQ(heartbeat::heartbeat_body(input),
              R"({"deviceId":"dev-1","agentVersion":"0.1.87-windows",)" + reach + R"(,"maxNextInSeconds":60})");
    input.account = true;
    EXPECT_TRUE(heartbeat::heartbeat_body(input).ends_with(R"("maxNextInSeconds":60,"account":true})"));
}

TEST(HeartbeatOutcome, MapsEveryAnswer) {
    struct Case {
        long status;
        std::string body;
        std::optional<heartbeat::HeartbeatResponse> answer;
        bool removed;
    };
    const Case cases[] = {
        {200, R"({"ok":true})", heartbeat::HeartbeatResponse{true, 20, std::nullopt}, false},
        {200, R"({"ok":false})", heartbeat::HeartbeatResponse{false, 20, std::nullopt}, false},
        {200, R"({"nextInSeconds":3600,"ok":true,"accountEmail":null,"x":1})", heartbeat::HeartbeatResponse{true, 3600, std::nullopt}, false},
        {200, R"({"ok":true,"accountEmail":"a@b"})", heartbeat::HeartbeatResponse{true, 20, "a@b"}, false},
        {200, R"({"ok":true,"nextInSeconds":null})", std::nullopt, false},
        {200, R"({"ok":true,"nextInSeconds":-1})", std::nullopt, false},
        {200, R"({"ok":true,"nextInSeconds":2.5})", std::nullopt, false},
        {200, R"({"nextInSeconds":5})", std::nullopt, false},
        {200, "", std::nullopt, false},
        {200, "<html></html>", std::nullopt, false},
        {403, R"({"ok":true})", std::nullopt, true},
        {401, R"({"ok":true})", std::nullopt, false},
        {404, "", std::nullopt, false},
        {500, "", std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto result = heartbeat::heartbeat_outcome(c.status, c.body);
        EXPECT_EQ(result.has_value(), c.answer.has_value()) << c.status << " " << c.body;
        if (result && c.answer) {
            EXPECT_EQ(*result, *c.answer) << c.body;
        }
        if (!result) {
            EXPECT_EQ(error_is_removed(result.error()), c.removed) << c.status;
        }
    }
}

TEST(HeartbeatOutcome, StatusErrorNamesCodeAndReason) {
    const std::pair<long, std::string> cases[] = {
        {401, "the backend answered with HTTP status 401 Unauthorized"},
        {404, "the backend answered with HTTP status 404 Not Found"},
        {429, "the backend answered with HTTP status 429 Too Many Requests"},
        {500, "the backend answered with HTTP status 500 Internal Server Error"},
        {503, "the backend answered with HTTP status 503 Service Unavailable"},
        // A code without a standard phrase is named alone.
        {599, "the backend answered with HTTP status 599"},
    };
    for (const auto& [status, text] : cases) {
        auto result = heartbeat::heartbeat_outcome(status, std::string("{}"));
        ASSERT_FALSE(result) << status;
        EXPECT_EQ(result.error().chain_text(), text);
    }
}

TEST(HeartbeatRequest, PostsTheBodyWithTheAgentTokenAndMapsTheAnswer) {
    rt::VirtualClock clock;
    rt::Runtime runtime({.worker_threads = 0});
    std::vector<std::string> calls;
    std::optional<heartbeat::PostAnswer> answer = heartbeat::PostAnswer{200, std::string(R"({"ok":true,"nextInSeconds":7})")};
    auto sender = heartbeat::heartbeat_sender(
        [&](std::string path, std::string body, std::string token) -> rt::awaitable<Result<heartbeat::PostAnswer>> {
            calls.push_back(path + " " + token + " " + body.substr(0, 20));
            if (!answer) co_return fail("connection refused");
            co_return *answer;
        });
    const heartbeat::HeartbeatInput input{.device_id = "dev-1", .agent_token = "secret"};
    auto result = runtime.block_on(sender(input));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->next_in_seconds, 7u);
    EXPECT_EQ(calls, std::vector<std::string>{"/api/agent/heartbeat secret {\"deviceId\":\"dev-1\","});
    answer.reset();
    result = runtime.block_on(sender(input));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().chain_text(), "connection refused");
    answer = heartbeat::PostAnswer{403, fail("never read")};
    result = runtime.block_on(sender(input));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(error_is_removed(result.error()));
}

TEST(HeartbeatSchedule, PeriodComesFromTheAnswerWithinFiveToSixtySeconds) {
    struct Case {
        std::uint64_t next;
        rt::Duration period;
    };
    const Case cases[] = {{0, 5s}, {3, 5s}, {45, 45s}, {100, 60s}};
    for (const auto& c : cases) {
        AgentHarness h;
        h.answers.push_back(heartbeat::HeartbeatResponse{.ok = true, .next_in_seconds = c.next});
        auto result = h.run([](AgentHarness& h) -> rt::awaitable<void> {
            co_await rt::sleep(61s);
            h.interrupted = true;
        });
        ASSERT_TRUE(result.has_value());
        ASSERT_GE(h.heartbeat_times.size(), 2u);
        EXPECT_EQ(h.heartbeat_times[1] - h.heartbeat_times[0], c.period) << c.next;
    }
}

TEST(HeartbeatSchedule, FailuresAndRejectionsRetryWithinTwentySeconds) {
    struct Case {
        std::uint64_t period;
        Result<heartbeat::HeartbeatResponse> second;
        rt::Duration retry;
        const char* line;
    };
    const Case cases[] = {
        {60, fail("connection refused"), 20s, "heartbeat failed: connection refused"},
        {5, fail("connection refused"), 5s, "heartbeat failed: connection refused"},
        {60, heartbeat::HeartbeatResponse{.ok = false}, 20s, "heartbeat rejected"},
    };
    for (const auto& c : cases) {
        quillmarsh::log::Capture capture;
        AgentHarness h;
        h.answers.push_back(heartbeat::HeartbeatResponse{.ok = true, .next_in_seconds = c.period});
        for (int i = 0; i < 30; ++i) h.answers.push_back(c.second);  // still failing when the agent stops
        auto result = h.run([](AgentHarness& h) -> rt::awaitable<void> {
            co_await rt::sleep(95s);
            h.interrupted = true;
        });
        ASSERT_TRUE(result.has_value());
        ASSERT_GE(h.heartbeat_times.size(), 3u);
        EXPECT_EQ(h.heartbeat_times[2] - h.heartbeat_times[1], c.retry) << c.line;
        EXPECT_TRUE(capture.contains(c.line));
        if (!c.second) {
            EXPECT_TRUE(h.status_text().find("\"lastError\":\"Account status could not be updated: connection refused\"") !=
                        std::string::npos);
        }
    }
}

TEST(HeartbeatSchedule, NeverTwoAtOnce) {
    AgentHarness h;
    h.answer_delay = 50s;
    auto result = h.run([](AgentHarness& h) -> rt::awaitable<void> {
        co_await rt::sleep(45s);
        h.interrupted = true;
    });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(h.heartbeat_times.size(), 1u);
}

TEST(HeartbeatSchedule, AChangedReachabilityBringsTheNextOneForward) {
    AgentHarness h;
    h.answers.push_back(heartbeat::HeartbeatResponse{.ok = true, .next_in_seconds = 60});
    auto result = h.run([](AgentHarness& h) -> rt::awaitable<void> {
        co_await rt::sleep(5s);
        h.mapping->status.state = "anywhere";  // too soon after the first heartbeat: waits for 10 s
        co_await rt::sleep(10s);
        h.interrupted = true;
    });
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(h.heartbeat_times.size(), 2u);
    EXPECT_EQ(h.heartbeat_times[1] - h.heartbeat_times[0], 10s);
    EXPECT_EQ(h.heartbeats[1].reachability.state, "anywhere");
}

TEST(HeartbeatSchedule, AnAccountEmailIsAskedForUntilOneIsKnown) {
    struct Case {
        std::optional<std::string> email;
        std::size_t saves;
        bool asks_again;
    };
    const Case cases[] = {{"  ", 0, true}, {"a@b.c", 1, false}, {std::nullopt, 0, true}};
    for (const auto& c : cases) {
        AgentHarness h;
        h.answers.push_back(heartbeat::HeartbeatResponse{.ok = true, .next_in_seconds = 5, .account_email = c.email});
        auto result = h.run([](AgentHarness& h) -> rt::awaitable<void> {
            co_await rt::sleep(6s);
            h.interrupted = true;
        });
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(h.heartbeats.size(), 2u);
        EXPECT_TRUE(h.heartbeats[0].account);
        EXPECT_EQ(h.heartbeats[1].account, c.asks_again);
        EXPECT_EQ(h.saved_accounts.size(), c.saves);
    }
}

}  // namespace
}  // namespace quillmarsh::host
