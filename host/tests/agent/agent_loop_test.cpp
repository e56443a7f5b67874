// The agent's loop: one case per source of its select, and the ways it ends.

#include <gtest/gtest.h>

#include "agent/agent.hpp"
#include "agent/agent_state.hpp"
#include "startup/entry.hpp"
#include "quillmarsh/common/log.hpp"
#include "support/agent_harness.hpp"

namespace quillmarsh::host {
namespace {

using namespace std::chrono_literals;
using testing::AgentHarness;
namespace rt = runtime;

rt::awaitable<void> stop_after(AgentHarness& h, rt::Duration wait) {
    co_await rt::sleep(wait);
    h.interrupted = true;
}

rt::awaitable<void> hello(AgentHarness& h, std::string id) {
    h.signals->push("hello", id, json::Object{{"caps", json::Value(json::Object{{"maxFps", json::Value(60)},
                                                                                {"maxHeight", json::Value(1080)},
                                                                                {"userAgent", json::Value("viewer/1")}})}});
    co_await rt::sleep(10ms);
}

struct SourceCase {
    const char* source;
    std::function<void(AgentHarness&)> arrange;
    std::function<rt::awaitable<void>(AgentHarness&)> scenario;
    std::function<void(AgentHarness&, const Result<void>&, const log::Capture&)> check;
};

class AgentSourceTest : public ::testing::TestWithParam<SourceCase> {};

TEST_P(AgentSourceTest, HandlesItsSource) {
    const SourceCase& c = GetParam();
    log::Capture capture{log::Filter(log::Level::Debug)};
    AgentHarness h;
    if (c.arrange) c.arrange(h);
    auto result = h.run(c.scenario);
    c.check(h, result, capture);
}

const SourceCase kSources[] = {
    {"status tick", nullptr,
     [](AgentHarness& h) -> rt::awaitable<void> {
         co_await rt::sleep(4s + 500ms);
         auto file = h.status_file();
         EXPECT_TRUE(file.has_value());
         if (file) {
             EXPECT_EQ(file->updated_at_ms, h.wall_ms + 4000);  // written at 0, 2 and 4 s
         }
         co_await stop_after(h, 0s);
     },
     [](AgentHarness& h, const Result<void>& result, const log::Capture&) {
         EXPECT_TRUE(result.has_value());
         EXPECT_NE(h.status_text().find("\"signalingReady\":true"), std::string::npos);
     }},
    {"memory tick", [](AgentHarness& h) { h.memory_bytes = 3000 * memory::kMiB; },
     [](AgentHarness&) -> rt::awaitable<void> { co_return; },
     [](AgentHarness& h, const Result<void>& result, const log::Capture& capture) {
         ASSERT_FALSE(result.has_value());
         EXPECT_EQ(result.error().message(), agent::kHandedOverText);
         ASSERT_EQ(h.restarts.size(), 1u);
         EXPECT_TRUE(capture.contains("host memory 3000 MB is above its 2048 MB limit; restarting to free it"));
     }},
    {"heartbeat timer", nullptr,
     [](AgentHarness& h) -> rt::awaitable<void> { co_await stop_after(h, 1s); },
     [](AgentHarness& h, const Result<void>&, const log::Capture&) {
         ASSERT_EQ(h.heartbeat_times.size(), 1u);
         EXPECT_EQ(h.heartbeat_times[0], h.started_at);
         EXPECT_EQ(h.heartbeats[0].agent_token, "token-1");
         EXPECT_TRUE(h.heartbeats[0].account);
     }},
    {"heartbeat done", [](AgentHarness& h) {
         h.answers.push_back(heartbeat::HeartbeatResponse{.ok = true, .next_in_seconds = 30, .account_email = "a@b.c"});
     },
     [](AgentHarness& h) -> rt::awaitable<void> { co_await stop_after(h, 3s); },
     [](AgentHarness& h, const Result<void>&, const log::Capture&) {
         ASSERT_EQ(h.saved_accounts.size(), 1u);
         EXPECT_EQ(h.saved_accounts[0].second, "a@b.c");
         EXPECT_NE(h.status_text().find("\"lastHeartbeatMs\":1700000000000"), std::string::npos);
     }},
    {"outbound signal", [](AgentHarness& h) { h.sessions->behaviour.connect_at_start = true; },
     [](AgentHarness& h) -> rt::awaitable<void> {
         co_await hello(h, "s1");
         EXPECT_EQ(h.sessions->log->starts.size(), 1u);
         if (!h.sessions->log->starts.empty()) {
             (void)h.sessions->log->starts[0].signal_out.try_send(records::signal::Ice{.from = "host", .session_id = "s1"});
         }
         co_await rt::sleep(10ms);
         co_await stop_after(h, 0s);
     },
     [](AgentHarness& h, const Result<void>&, const log::Capture&) {
         EXPECT_EQ(h.signals->sent_types("s1"), std::vector<std::string>{"ice"});
     }},
    {"session ended", nullptr,
     [](AgentHarness& h) -> rt::awaitable<void> {
         co_await hello(h, "s1");
         if (!h.sessions->log->starts.empty()) (void)h.sessions->log->starts[0].session_ended.try_send("s1");
         co_await rt::sleep(10ms);
         co_await stop_after(h, 0s);
     },
     [](AgentHarness& h, const Result<void>&, const log::Capture& capture) {
         EXPECT_TRUE(capture.contains("session ended session=s1"));
         EXPECT_TRUE(h.sessions->log->has("close s1"));
         EXPECT_LT(h.sessions->log->index_of("drop s1"), h.sessions->log->events.size());
         EXPECT_TRUE(h.signals->sent_types("s1").empty());  // no bye
     }},
    {"inbound signal", nullptr,
     [](AgentHarness& h) -> rt::awaitable<void> {
         h.signals->viewer.try_send(json::Value("not a signal"));
         co_await hello(h, "s1");
         co_await stop_after(h, 0s);
     },
     [](AgentHarness& h, const Result<void>&, const log::Capture& capture) {
         EXPECT_TRUE(capture.contains("ignoring malformed signal: not an object"));
         EXPECT_TRUE(capture.contains("viewer hello: 60 fps, 1080p max, viewer/1 session=s1"));
         EXPECT_TRUE(h.sessions->log->has("start s1"));
     }},
    {"inbound signal too long to log", nullptr,
     [](AgentHarness& h) -> rt::awaitable<void> {
         h.signals->viewer.try_send(json::Value(std::string(160000, 'x')));
         co_await rt::sleep(10ms);
         co_await stop_after(h, 0s);
     },
     [](AgentHarness&, const Result<void>&, const log::Capture& capture) {
         ASSERT_TRUE(capture.contains("ignoring malformed signal: not an object: xxx"));
         for (const auto& record : capture.records()) EXPECT_LT(log::render_body(record).size(), 400u);
     }},
    {"inbound queue closed", nullptr,
     [](AgentHarness& h) -> rt::awaitable<void> {
         co_await hello(h, "s1");
         h.signals->viewer = rt::Sender<json::Value>();
         co_return;
     },
     [](AgentHarness& h, const Result<void>& result, const log::Capture& capture) {
         ASSERT_FALSE(result.has_value());
         EXPECT_EQ(result.error().message(), agent::kSignalingClosedText);
         EXPECT_FALSE(capture.contains("shutting down"));
         // Dropped unclosed; the sound and the router's mapping are left as they are.
         EXPECT_FALSE(h.sessions->log->has("close s1"));
         EXPECT_TRUE(h.sessions->log->has("drop s1"));
         EXPECT_EQ(h.outside->events, (std::vector<std::string>{"mute watcher", "map dev-1"}));
     }},
    {"stop", nullptr,
     [](AgentHarness& h) -> rt::awaitable<void> { co_await stop_after(h, 1s); },
     [](AgentHarness& h, const Result<void>& result, const log::Capture& capture) {
         EXPECT_TRUE(result.has_value());
         EXPECT_TRUE(capture.contains("shutting down"));
         EXPECT_LE(h.since_start(), 1100ms);
         EXPECT_EQ(*h.input_calls, std::vector<bool>{true});
     }},
};

INSTANTIATE_TEST_SUITE_P(Sources, AgentSourceTest, ::testing::ValuesIn(kSources),
                         [](const auto& info) {
                             std::string name = info.param.source;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST(AgentEndings, OrderlyShutdownGivesTheSoundBackSaysByeThenClosesTheSessionAndReleasesTheMapping) {
    AgentHarness h;
    h.sessions->behaviour.connect_at_start = true;
    auto result = h.run([](AgentHarness& h) -> rt::awaitable<void> {
        co_await hello(h, "s1");
        co_await rt::sleep(3s);
        EXPECT_EQ(h.status_file()->viewers, 1u);
        co_await stop_after(h, 0s);
    });
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(h.sessions->log->has("close s1"));
    EXPECT_TRUE(h.signals->sent_types("s1").empty());
    // The viewer hears the end before its connection closes, without the stop waiting on the channel.
    ASSERT_EQ(h.signals->queued.size(), 1u);
    EXPECT_EQ(std::get<records::signal::Bye>(h.signals->queued[0]).session_id, "s1");
    EXPECT_EQ(h.outside->events,
              (std::vector<std::string>{"mute watcher", "map dev-1", "restore outputs", "release mapping", "mapping released"}));
    EXPECT_EQ(*h.input_calls, std::vector<bool>{true});
    EXPECT_EQ(h.status_file()->viewers, 0u);
    EXPECT_TRUE(h.signals->stopped);
}

TEST(AgentEndings, RemovalClosesTheSessionMarksTheStatusAndEndsWith78) {
    AgentHarness h;
    h.sessions->behaviour.connect_at_start = true;
    h.answers.push_back(heartbeat::HeartbeatResponse{.ok = true, .next_in_seconds = 5});
    h.answers.push_back(fail(Error::removed()));
    auto result = h.run([](AgentHarness& h) -> rt::awaitable<void> { co_await hello(h, "s1"); });
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(error_is_removed(result.error()));
    EXPECT_EQ(entry::failure_report(result.error(), true).exit_code, entry::kExitRemoved);
    EXPECT_EQ(h.heartbeat_times.back() - h.started_at, 5s);
    EXPECT_TRUE(h.sessions->log->has("close s1"));
    auto file = h.status_file();
    ASSERT_TRUE(file.has_value());
    EXPECT_TRUE(file->removed);
    EXPECT_EQ(file->viewers, 0u);
    EXPECT_NE(h.status_text().find("\"signalingReady\":false"), std::string::npos);
    // The mapping is released; the sound and the input thread are not visited.
    EXPECT_EQ(h.outside->events, (std::vector<std::string>{"mute watcher", "map dev-1", "release mapping", "mapping released"}));
    EXPECT_TRUE(h.input_calls->empty());
}

TEST(AgentEndings, MemoryHandOverSaysByeClosesAndWritesNoViewersFirst) {
    AgentHarness h;
    h.sessions->behaviour.connect_at_start = true;
    h.memory_bytes = 100 * memory::kMiB;
    auto result = h.run([](AgentHarness& h) -> rt::awaitable<void> {
        co_await hello(h, "s1");
        co_await rt::sleep(3s);
        h.memory_bytes = 5000 * memory::kMiB;
    });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(h.since_start(), 60s);
    EXPECT_EQ(h.signals->sent_types("s1"), std::vector<std::string>{"bye"});
    EXPECT_TRUE(h.sessions->log->has("close s1"));
    EXPECT_EQ(h.status_file()->viewers, 0u);
    ASSERT_EQ(h.restarts.size(), 1u);
    EXPECT_EQ(h.restarts[0], std::vector<std::string>{"run"});
    EXPECT_EQ(h.outside->events, (std::vector<std::string>{"mute watcher", "map dev-1"}));
}

TEST(AgentEndings, CtrlCWhileASessionIsSettingUpEndsTheAgentPromptly) {
    AgentHarness h;
    h.sessions->behaviour.start_hangs = true;
    auto result = h.run([](AgentHarness& h) -> rt::awaitable<void> {
        co_await hello(h, "s1");
        co_await stop_after(h, 1s);
    });
    ASSERT_TRUE(result.has_value());
    EXPECT_LE(h.since_start(), 1200ms);
    EXPECT_EQ(h.signals->forgotten, std::vector<std::string>{"s1"});
}

// The busy for a hello whose set-up failed, and a session's own signal, waiting on a channel queue that
// stays full while the connection is down: Ctrl-C is served anyway and the signal is dropped.
TEST(AgentEndings, CtrlCWhileTheChannelCannotTakeASignalEndsTheAgentPromptly) {
    for (const bool from_session : {false, true}) {
        AgentHarness h;
        h.signals->send_hangs = true;
        if (!from_session) h.sessions->behaviour.start_error = "no encoder";
        auto result = h.run([from_session](AgentHarness& h) -> rt::awaitable<void> {
            co_await hello(h, "s1");
            if (from_session && !h.sessions->log->starts.empty()) {
                (void)h.sessions->log->starts[0].signal_out.try_send(records::signal::Ice{.from = "host", .session_id = "s1"});
            }
            co_await stop_after(h, 1s);
        });
        ASSERT_TRUE(result.has_value()) << from_session;
        EXPECT_LE(h.since_start(), 1200ms) << from_session;
        EXPECT_TRUE(h.signals->sent.empty()) << from_session;
    }
}

// The bye for a first offer that failed, on a channel whose queue stays full: Ctrl-C is served anyway.
TEST(AgentEndings, CtrlCWhileTheByeOfAFailedOfferWaitsForTheChannelEndsTheAgentPromptly) {
    AgentHarness h;
    h.signals->send_hangs = true;
    h.sessions->behaviour.remote_offer_error = "bad fingerprint";
    auto result = h.run([](AgentHarness& h) -> rt::awaitable<void> {
        co_await hello(h, "s1");
        h.signals->push("offer", "s1", json::Object{{"sdp", json::Value("v=0 offer")}});
        co_await stop_after(h, 1s);
    });
    ASSERT_TRUE(result.has_value());
    EXPECT_LE(h.since_start(), 1200ms);
    EXPECT_TRUE(h.signals->sent.empty());
}

TEST(AgentEndings, ASessionThatNeverClosesHoldsTheShutdownOnlyForItsLimit) {
    AgentHarness h;
    h.sessions->behaviour.close_hangs = true;
    auto result = h.run([](AgentHarness& h) -> rt::awaitable<void> {
        co_await hello(h, "s1");
        co_await stop_after(h, 1s);
    });
    ASSERT_TRUE(result.has_value());
    EXPECT_LE(h.since_start(), 1s + 100ms + agent::kShutdownLimit + 100ms);
    EXPECT_TRUE(h.sessions->log->has("drop s1"));
}

TEST(AgentEndings, TheInputThreadTheSessionAndTheRouterThatAllHangShareOneShutdownBudget) {
    log::Capture capture;
    AgentHarness h;
    h.sessions->behaviour.connect_at_start = true;
    h.sessions->behaviour.close_hangs = true;
    h.mapping->release_hangs = true;
    *h.final_input_call_hangs = true;
    runtime::Instant stopped{};
    auto result = h.run([&stopped](AgentHarness& h) -> rt::awaitable<void> {
        co_await hello(h, "s1");
        co_await rt::sleep(1s);
        stopped = rt::now();
        co_await stop_after(h, 0s);
    });
    ASSERT_TRUE(result.has_value());
    EXPECT_LE(rt::now() - stopped, 100ms + agent::kShutdownLimit);
    EXPECT_EQ(*h.input_calls, std::vector<bool>{true});
    EXPECT_TRUE(h.sessions->log->has("close s1"));
    EXPECT_TRUE(h.sessions->log->has("drop s1"));
    EXPECT_EQ(h.outside->events.back(), "release mapping");
    EXPECT_TRUE(capture.contains("the input thread did not answer the shutdown request in time"));
    EXPECT_TRUE(capture.contains("the session did not close in time; dropping it"));
}

TEST(AgentEndings, ASessionThatNeverSetsUpIsRefusedAfterItsLimit) {
    AgentHarness h;
    h.sessions->behaviour.start_hangs = true;
    auto result = h.run([](AgentHarness& h) -> rt::awaitable<void> {
        co_await hello(h, "s1");
        co_await stop_after(h, 20s);
    });
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(h.signals->sent.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<records::signal::Busy>(h.signals->sent[0]));
}

TEST(AgentStartup, RefusesWhatCannotRun) {
    struct Case {
        const char* name;
        std::function<void(config::Config&)> change;
        std::string_view error;
    };
    const Case cases[] = {
        {"pending link", [](config::Config& c) { c.link_confirmation_pending = true; }, agent::kPendingLinkText},
        {"not paired", [](config::Config& c) { c.pairing.reset(); }, agent::kNotPairedText},
        {"no realtime", [](config::Config& c) { c.pairing->realtime.reset(); }, agent::kNoRealtimeText},
    };
    for (const auto& c : cases) {
        AgentHarness h;
        c.change(h.config);
        auto result = h.run([](AgentHarness&) -> rt::awaitable<void> { co_return; });
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().chain_text(), c.error) << c.name;
        EXPECT_TRUE(h.outside->events.empty()) << c.name;
    }
}

rt::awaitable<void> second_agent(AgentHarness& first, AgentHarness& second, Result<void>& outcome, bool replacing) {
    second.options.instance_port = first.options.instance_port;
    second.options.replacing = replacing;
    second.started_at = rt::now();
    outcome = co_await agent::agent_loop(second.config, second.options, second.services());
}

TEST(AgentStartup, ASecondAgentIsRefusedWhileTheFirstHoldsTheLock) {
    AgentHarness first;
    AgentHarness second;
    Result<void> refused;
    auto result = first.run([&](AgentHarness& h) -> rt::awaitable<void> {
        co_await rt::sleep(1s);
        co_await second_agent(h, second, refused, false);
        co_await stop_after(h, 0s);
    });
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), agent::kAlreadyRunningText);
}

TEST(AgentStartup, AReplacementGivesUpAfterThirtySeconds) {
    AgentHarness first;
    AgentHarness second;
    Result<void> refused;
    rt::Duration waited{};
    auto result = first.run([&](AgentHarness& h) -> rt::awaitable<void> {
        const auto start = rt::now();
        co_await second_agent(h, second, refused, true);
        waited = rt::now() - start;
        co_await stop_after(h, 0s);
    });
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), agent::kAlreadyRunningText);
    EXPECT_GE(waited, 30s);
    EXPECT_LE(waited, 30s + 250ms);
}

TEST(AgentStartup, CtrlCEndsAReplacementThatIsStillWaiting) {
    AgentHarness first;
    AgentHarness second;
    second.interrupted = true;
    Result<void> outcome = fail("not run");
    rt::Duration waited{};
    auto result = first.run([&](AgentHarness& h) -> rt::awaitable<void> {
        const auto start = rt::now();
        co_await second_agent(h, second, outcome, true);
        waited = rt::now() - start;
        co_await stop_after(h, 0s);
    });
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(outcome.has_value());
    EXPECT_LE(waited, 250ms);
}

rt::awaitable<void> replace_first(AgentHarness& first, AgentHarness& second, Result<void>& outcome) {
    first.started_at = rt::now();
    auto old_host = rt::spawn(agent::agent_loop(first.config, first.options, first.services()));
    auto replacement = rt::spawn(second_agent(first, second, outcome, true));
    co_await rt::sleep(2s);
    EXPECT_TRUE(second.heartbeat_times.empty());  // still waiting for the lock
    first.interrupted = true;
    co_await old_host.join();
    co_await rt::sleep(1s);
    EXPECT_EQ(second.heartbeat_times.size(), 1u);  // online once the old host let go
    second.interrupted = true;
    co_await replacement.join();
}

TEST(AgentStartup, AReplacementWaitsForTheLockOfTheHostItReplaces) {
    AgentHarness first;
    AgentHarness second;
    Result<void> replaced = fail("not run");
    second.runtime.block_on(replace_first(first, second, replaced));
    EXPECT_TRUE(replaced.has_value());
}

}  // namespace
}  // namespace quillmarsh::host
