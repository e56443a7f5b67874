// Which viewer gets a session, and how its offer is answered.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "quillmarsh/common/log.hpp"
#include "agent/session_answer.hpp"
#include "support/agent_harness.hpp"

namespace quillmarsh::host {
namespace {

using namespace std::chrono_literals;
using testing::AgentHarness;
namespace rt = runtime;

namespace sig = records::signal;

rt::awaitable<void> settle() { co_await rt::sleep(10ms); }

records::SignalMessage host_offer(const std::string& id) { return sig::Offer{.from = "host", .session_id = id}; }
records::SignalMessage host_ice(const std::string& id) { return sig::Ice{.from = "host", .session_id = id}; }

void hello(AgentHarness& h, const std::string& id) {
    h.signals->push("hello", id, json::Object{{"caps", json::Value(json::Object{{"maxFps", json::Value(60)},
                                                                                {"maxHeight", json::Value(1080)}})}});
}
void offer(AgentHarness& h, const std::string& id, const std::string& sdp = "v=0 offer") {
    h.signals->push("offer", id, json::Object{{"sdp", json::Value(sdp)}});
}
void ice(AgentHarness& h, const std::string& id, const std::string& candidate) {
    h.signals->push("ice", id, json::Object{{"candidate", json::Value(json::Object{{"candidate", json::Value(candidate)}})}});
}

rt::awaitable<void> stop(AgentHarness& h) {
    co_await settle();
    h.interrupted = true;
}

TEST(Admission, AConnectedViewerKeepsTheComputerAndOthersAreToldItIsBusy) {
    AgentHarness h;
    h.sessions->behaviour.connect_at_start = true;
    ASSERT_TRUE(h.run([](AgentHarness& h) -> rt::awaitable<void> {
                     hello(h, "s1");
                     co_await settle();
                     hello(h, "s2");
                     co_await stop(h);
                 }).has_value());
    ASSERT_EQ(h.signals->sent_types("s2"), std::vector<std::string>{"busy"});
    EXPECT_EQ(std::get<sig::Busy>(h.signals->sent[0]).reason, "Another viewer is connected to this computer.");
    EXPECT_EQ(h.sessions->log->starts.size(), 1u);
    EXPECT_EQ(h.signals->forgotten.front(), "s2");
}

TEST(Admission, AnUnconnectedSessionIsReplacedForANewViewer) {
    log::Capture capture;
    AgentHarness h;
    ASSERT_TRUE(h.run([](AgentHarness& h) -> rt::awaitable<void> {
                     hello(h, "s1");
                     co_await settle();
                     hello(h, "s1");  // a repeated hello changes nothing
                     co_await settle();
                     hello(h, "s2");
                     co_await stop(h);
                 }).has_value());
    EXPECT_TRUE(capture.contains("replacing unconnected session for a new viewer session=s1"));
    EXPECT_EQ(h.signals->sent_types("s1"), std::vector<std::string>{"bye"});
    const auto& events = h.sessions->log->events;
    EXPECT_EQ(events, (std::vector<std::string>{"start s1", "close s1", "drop s1", "start s2", "close s2", "drop s2"}));
}

TEST(Admission, ASessionThatFailsToSetUpIsRefusedWithTheHostError) {
    AgentHarness h;
    h.sessions->behaviour.start_error = "no capture device";
    ASSERT_TRUE(h.run([](AgentHarness& h) -> rt::awaitable<void> {
                     hello(h, "s1");
                     co_await settle();
                     h.sessions->behaviour.start_error.reset();
                     hello(h, "s2");
                     co_await stop(h);
                 }).has_value());
    ASSERT_EQ(h.signals->sent_types("s1"), std::vector<std::string>{"busy"});
    EXPECT_EQ(std::get<sig::Busy>(h.signals->sent[0]).reason, "Host error: no capture device");
    EXPECT_TRUE(h.sessions->log->has("close s2"));  // the later viewer got a session
}

TEST(Admission, EarlySignalsAreHeldAndReplayedInOrder) {
    AgentHarness h;
    ASSERT_TRUE(h.run([](AgentHarness& h) -> rt::awaitable<void> {
                     ice(h, "s1", "c1");
                     offer(h, "s1");
                     ice(h, "s1", "c2");
                     ice(h, "s9", "other");
                     co_await settle();
                     hello(h, "s1");
                     co_await stop(h);
                 }).has_value());
    EXPECT_EQ(h.sessions->log->remote_offers, std::vector<std::string>{"v=0 offer"});
    EXPECT_EQ(h.sessions->log->candidates, (std::vector<std::string>{"c1", "c2"}));
    EXPECT_EQ(h.signals->sent_types("s1"), std::vector<std::string>{"answer"});
}

TEST(Admission, AByeEndsItsSessionAndDiscardsItsHeldSignalsOnly) {
    log::Capture capture;
    AgentHarness h;
    std::vector<std::string> forgotten;
    ASSERT_TRUE(h.run([&](AgentHarness& h) -> rt::awaitable<void> {
                     hello(h, "s1");
                     offer(h, "s9");
                     offer(h, "s8");
                     co_await settle();
                     h.signals->push("bye", "s9");
                     h.signals->push("hello", "s1", {}, "host");  // not from a viewer: no effect
                     co_await settle();
                     h.signals->push("bye", "s1");
                     co_await settle();
                     forgotten = h.signals->forgotten;
                     hello(h, "s8");
                     co_await stop(h);
                 }).has_value());
    // Their keys go with the bye.
    EXPECT_EQ(std::set<std::string>(forgotten.begin(), forgotten.end()), (std::set<std::string>{"s1", "s9"}));
    EXPECT_TRUE(capture.contains("viewer left session=s1"));
    EXPECT_TRUE(h.signals->sent_types("s1").empty());
    EXPECT_EQ(h.sessions->log->remote_offers.size(), 1u);  // only s8's offer was still held
    EXPECT_LT(h.sessions->log->index_of("drop s1"), h.sessions->log->index_of("start s8"));
}

// Offers without a hello admit gate sessions that only their held signals keep: each is forgotten
// when its last held signal goes, for want of room or with age, so such offers cannot fill the gate.
TEST(Admission, ASessionThatIsOnlyHeldIsForgottenWhenItsHeldSignalsGo) {
    AgentHarness h;
    std::vector<std::string> forgotten_at_once;
    std::vector<std::string> forgotten_with_age;
    ASSERT_TRUE(h.run([&](AgentHarness& h) -> rt::awaitable<void> {
                     for (int i = 0; i < 130; ++i) {
                         offer(h, fmt::format("o{}", i));
                         if (i % 32 == 31) co_await settle();  // the fake channel holds 64
                     }
                     ice(h, "o0", "c0");  // no room either, but o0 still has its offer held
                     co_await settle();
                     forgotten_at_once = h.signals->forgotten;
                     co_await rt::sleep(agent::kPendingSignalLifetime);
                     offer(h, "late");
                     co_await settle();
                     forgotten_with_age = h.signals->forgotten;
                     hello(h, "late");
                     co_await stop(h);
                 }).has_value());
    EXPECT_EQ(forgotten_at_once, (std::vector<std::string>{"o128", "o129"}));
    ASSERT_EQ(forgotten_with_age.size(), 130u);
    std::vector<std::string> aged(forgotten_with_age.begin() + 2, forgotten_with_age.end());
    std::sort(aged.begin(), aged.end());
    std::vector<std::string> held;
    for (int i = 0; i < 128; ++i) held.push_back(fmt::format("o{}", i));
    std::sort(held.begin(), held.end());
    EXPECT_EQ(aged, held);
    EXPECT_EQ(h.sessions->log->remote_offers, std::vector<std::string>{"v=0 offer"});  // the late offer, replayed
}

TEST(Admission, WhatOnlyAHostSendsIsNeitherHeldNorAnsweredWhenAViewerSendsIt) {
    AgentHarness h;
    std::vector<std::string> forgotten;
    ASSERT_TRUE(h.run([&](AgentHarness& h) -> rt::awaitable<void> {
                     h.signals->push("answer", "s1", json::Object{{"sdp", json::Value("v=0 answer")}});
                     h.signals->push("busy", "s1", json::Object{{"reason", json::Value("busy")}});
                     co_await settle();
                     forgotten = h.signals->forgotten;
                     hello(h, "s1");
                     co_await stop(h);
                 }).has_value());
    EXPECT_EQ(h.sessions->log->starts.size(), 1u);
    EXPECT_TRUE(h.sessions->log->remote_offers.empty());
    EXPECT_TRUE(h.signals->sent_types("s1").empty());
    EXPECT_TRUE(forgotten.empty());  // a viewer's busy keeps its session's keys
}

TEST(Admission, SessionsAreLimitedTo120FramesPerSecond) {
    struct Case {
        std::uint32_t configured;
        std::uint32_t limit;
    };
    for (auto c : {Case{240, 120}, Case{60, 60}}) {
        config::Config config = testing::paired_config();
        config.max_fps = c.configured;
        EXPECT_EQ(agent::stream_limits_from(config).max_fps, c.limit);
    }
}

TEST(SessionAnswer, RepeatedOffersAreAnsweredAgainWithoutRenegotiating) {
    AgentHarness h;
    h.sessions->behaviour.answer = "v=0\r\na=ssrc-group:FEC 1 2\r\na=ssrc-group:FEC-FR 3 4\r\n";
    ASSERT_TRUE(h.run([](AgentHarness& h) -> rt::awaitable<void> {
                     hello(h, "s1");
                     ice(h, "s1", "early");
                     offer(h, "s1");
                     offer(h, "s1");
                     co_await settle();
                     offer(h, "s1", "v=0 restart");
                     co_await stop(h);
                 }).has_value());
    EXPECT_EQ(h.sessions->log->remote_offers, (std::vector<std::string>{"v=0 offer", "v=0 restart"}));
    EXPECT_EQ(h.sessions->log->peer_event_tasks, 1);
    EXPECT_EQ(h.sessions->log->candidates, std::vector<std::string>{"early"});
    ASSERT_EQ(h.signals->sent_types("s1"), (std::vector<std::string>{"answer", "answer", "answer"}));
    EXPECT_EQ(std::get<sig::Answer>(h.signals->sent[0]).sdp, "v=0\r\na=ssrc-group:FEC-FR 1 2\r\na=ssrc-group:FEC-FR 3 4\r\n");
    EXPECT_EQ(std::get<sig::Answer>(h.signals->sent[1]).sdp, std::get<sig::Answer>(h.signals->sent[0]).sdp);
}

TEST(SessionAnswer, AFailedFirstOfferEndsTheSessionAFailedReOfferOnlyWarns) {
    log::Capture capture;
    AgentHarness h;
    ASSERT_TRUE(h.run([](AgentHarness& h) -> rt::awaitable<void> {
                     hello(h, "s1");
                     offer(h, "s1");
                     co_await settle();
                     h.sessions->behaviour.remote_offer_error = "bad fingerprint";
                     hello(h, "s2");
                     co_await settle();
                     offer(h, "s2", "garbage");
                     co_await stop(h);
                 }).has_value());
    EXPECT_TRUE(capture.contains("offer handling failed: not an SDP offer"));
    EXPECT_EQ(h.signals->sent_types("s2"), std::vector<std::string>{"bye"});
    EXPECT_TRUE(h.sessions->log->has("drop s2"));
    EXPECT_LT(h.sessions->log->index_of("drop s2"), h.sessions->log->events.size());
}

TEST(SessionAnswer, TheAnswerGoesOutEvenWhenTheOutboundQueueIsFull) {
    AgentHarness h;
    ASSERT_TRUE(h.run([](AgentHarness& h) -> rt::awaitable<void> {
                     hello(h, "s1");
                     co_await settle();
                     const auto& out = h.sessions->log->starts.at(0).signal_out;
                     for (int i = 0; i < 64; ++i) EXPECT_EQ(out.try_send(host_ice("s1")), rt::TrySend::Sent);
                     offer(h, "s1");
                     co_await stop(h);
                 }).has_value());
    const auto types = h.signals->sent_types("s1");
    ASSERT_EQ(types.size(), 65u);
    EXPECT_EQ(types.front(), "ice");  // queued signals keep their place before the answer
    EXPECT_NE(std::find(types.begin(), types.end(), "answer"), types.end());
}

TEST(PendingSignals, AgeOutAfterTenSecondsAndStopAt128) {
    std::vector<agent::PendingSignal> pending;
    const auto start = rt::Instant{} + 1h;
    agent::hold_pending_signal(pending, host_offer("old"), start);
    agent::hold_pending_signal(pending, host_offer("a"), start + 9s);
    EXPECT_EQ(pending.size(), 2u);
    agent::hold_pending_signal(pending, host_offer("b"), start + 10s);
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(records::signal_session_id(pending[0].signal), "a");
    for (int i = 0; i < 200; ++i) agent::hold_pending_signal(pending, host_ice("c"), start + 10s);
    EXPECT_EQ(pending.size(), 128u);
    EXPECT_EQ(records::signal_session_id(pending[0].signal), "a");
    EXPECT_EQ(agent::take_pending_signals(pending, "c").size(), 126u);
    EXPECT_EQ(pending.size(), 2u);
}

TEST(SessionAnswer, FecGroupLinesAreRewritten) {
    EXPECT_EQ(agent::rewrite_fec_groups("a=ssrc-group:FEC 1 2\na=ssrc-group:FEC 3 4\n"),
              "a=ssrc-group:FEC-FR 1 2\na=ssrc-group:FEC-FR 3 4\n");
    EXPECT_EQ(agent::rewrite_fec_groups("a=ssrc-group:FID 1 2\n"), "a=ssrc-group:FID 1 2\n");
}

}  // namespace
}  // namespace quillmarsh::host
