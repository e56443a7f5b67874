#include <gtest/gtest.h>

#include "quillmarsh/common/log.hpp"
#include "support/session_fixture.hpp"

namespace quillmarsh::viewer::session {
namespace {

using namespace std::chrono_literals;
using namespace testing;
namespace pc = rtc::peer_connection;
namespace sig = records::signal;

using Story = runtime::awaitable<void> (*)(SessionEnv&);

void run_story(Story story, SessionEnv& env) {
    runtime::VirtualClock clock;
    clock.set_auto_advance(true);
    runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 0}};
    rt.block_on(story(env));
}

double seconds_since(const SessionEnv& env, runtime::Instant at) { return std::chrono::duration<double>(at - env.started_at).count(); }

runtime::awaitable<void> no_answer(SessionEnv& env) {
    co_await start_session(env, test_options());
    co_await until_ended(env);
}

TEST(SessionLoop, AHostThatNeverAnswers) {
    SessionEnv env;
    run_story(no_answer, env);
    std::vector<std::pair<int, std::size_t>> hellos;  // whole seconds, index of the kind
    for (const auto& s : *env.sent) hellos.emplace_back(int(seconds_since(env, s.at) + 0.01), s.message.index());
    EXPECT_EQ(hellos, (std::vector<std::pair<int, std::size_t>>{{0, 0}, {0, 1}, {2, 0}, {2, 1}, {4, 0}, {4, 1}, {6, 0}, {6, 1},
                                                                 {8, 0}, {8, 1}, {25, 5}}));
    EXPECT_EQ(env.sink->ended(), "The host did not answer in time");
    std::lock_guard lock(env.sink->mutex);
    const auto& events = env.sink->events;
    ASSERT_GE(events.size(), 2u);
    EXPECT_NEAR(seconds_since(env, events.back().first), 25, 0.01);
    EXPECT_TRUE(std::holds_alternative<ports::event::Ended>(events.back().second));
    EXPECT_TRUE(std::holds_alternative<ports::event::Transfer>(events[events.size() - 2].second));
    EXPECT_TRUE(env.pc->closed());
}

records::IceCandidateInit early_candidate(int i) {
    return records::IceCandidateInit{.candidate = fmt::format("candidate:{} 1 udp 2130706431 192.0.2.{} {} typ host", i, i % 250 + 1,
                                                              10000 + i),
                                     .sdp_mid = "0",
                                     .sdp_m_line_index = 0};
}

runtime::awaitable<void> early_candidates(SessionEnv& env) {
    co_await start_session(env, test_options());
    for (int i = 0; i < 257; ++i) env.host_says(sig::Ice{.from = "host", .session_id = "s1", .candidate = early_candidate(i)});
    co_await runtime::sleep(100ms);
    EXPECT_TRUE(env.pc->added_candidates().empty());
    env.answer();
    co_await runtime::sleep(100ms);
    env.host_says(sig::Ice{.from = "host", .session_id = "s1", .candidate = early_candidate(300)});
    co_await runtime::sleep(100ms);
    (void)env.session->close.try_send(CloseRequest{});
    co_await until_ended(env);
}

TEST(SessionLoop, EarlyCandidatesAreAppliedInOrderAfterTheAnswer) {
    SessionEnv env;
    run_story(early_candidates, env);
    std::vector<std::string> added;
    for (const auto& c : env.pc->added_candidates()) added.push_back(c.candidate);
    ASSERT_EQ(added.size(), 257u);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(added[i], early_candidate(i).candidate);
    EXPECT_EQ(added[256], early_candidate(300).candidate);
    EXPECT_EQ(env.sink->count<ports::event::Answered>(), 1u);
    EXPECT_EQ(env.sink->ended(), "Closed");
}

runtime::awaitable<void> signaling_ends_early(SessionEnv& env) {
    co_await start_session(env, test_options());
    env.from_host.reset();
    co_await until_ended(env);
}

runtime::awaitable<void> signaling_ends_late(SessionEnv& env) {
    co_await start_session(env, test_options());
    env.answer();
    co_await runtime::sleep(10ms);
    env.pc->set_connection_state(pc::PeerConnectionState::Connected);
    co_await runtime::sleep(10ms);
    env.from_host.reset();
    co_await runtime::sleep(5s);
    EXPECT_FALSE(env.sink->ended());
    (void)env.session->close.try_send(CloseRequest{});
    co_await until_ended(env);
}

TEST(SessionLoop, SignalingEndingBeforeAndAfterTheConnection) {
    {
        SessionEnv env;
        run_story(signaling_ends_early, env);
        EXPECT_EQ(env.sink->ended(), "Signaling closed");
    }
    log::Capture capture;
    SessionEnv env;
    run_story(signaling_ends_late, env);
    EXPECT_TRUE(capture.contains("signaling closed; the session goes on over its own connection"));
    EXPECT_EQ(env.sink->ended(), "Closed");
    EXPECT_EQ(env.sent->back().message.index(), 5u);  // bye, queued before the sender went
}

pc::StatsReport path_report(std::string remote_address, bool relayed = false) {
    pc::StatsReport report;
    report.entries.push_back(pc::TransportStats{.id = "T", .selected_candidate_pair_id = "P"});
    report.entries.push_back(pc::CandidatePairStats{.id = "P", .local_candidate_id = "L", .remote_candidate_id = "R"});
    report.entries.push_back(pc::CandidateStats{.id = "L", .address = "10.0.0.2", .port = 5000,
                                                .candidate_type = relayed ? pc::CandidateType::Relay : pc::CandidateType::Host});
    report.entries.push_back(pc::CandidateStats{.id = "R", .remote = true, .address = std::move(remote_address), .port = 6000,
                                                .candidate_type = pc::CandidateType::ServerReflexive});
    return report;
}

std::vector<bool> relayed_seen;

runtime::awaitable<void> paths(SessionEnv& env) {
    co_await start_session(env, test_options());
    env.answer();
    co_await runtime::sleep(10ms);
    env.pc->set_stats(path_report("192.0.2.7"));
    env.pc->set_connection_state(pc::PeerConnectionState::Connected);
    co_await runtime::sleep(3500ms);
    relayed_seen.push_back(env.session->live.path_relayed->load());
    env.pc->set_stats(path_report("192.0.2.8", true));
    co_await runtime::sleep(2s);
    relayed_seen.push_back(env.session->live.path_relayed->load());
    (void)env.session->close.try_send(CloseRequest{});
    co_await until_ended(env);
    relayed_seen.push_back(env.session->live.path_relayed->load());
}

TEST(SessionLoop, OnePathEventPerChangeAndEndedLast) {
    log::Capture capture;
    SessionEnv env;
    run_story(paths, env);
    std::vector<std::string> remotes;
    for (const auto& e : env.sink->story()) {
        if (const auto* path = std::get_if<ports::event::Path>(&e)) remotes.push_back(path->path.remote.address);
    }
    EXPECT_EQ(remotes, (std::vector<std::string>{"192.0.2.7", "192.0.2.8"}));
    EXPECT_EQ(relayed_seen, (std::vector<bool>{false, true, false}));  // the window's relay flag follows the path
    EXPECT_TRUE(capture.contains("direct connection (host to srflx, udp)"));
    std::lock_guard lock(env.sink->mutex);
    EXPECT_TRUE(std::holds_alternative<ports::event::Ended>(env.sink->events.back().second));
    EXPECT_TRUE(std::holds_alternative<ports::event::Transfer>(env.sink->events[env.sink->events.size() - 2].second));
}

struct Ending {
    const char* name;
    void (*act)(SessionEnv&);
    std::string reason;
};

const Ending kEndings[] = {
    {"busy", [](SessionEnv& e) { e.host_says(sig::Busy{.from = "host", .session_id = "s1", .reason = "Another viewer"}); },
     "Host busy: Another viewer"},
    {"bye", [](SessionEnv& e) { e.host_says(sig::Bye{.from = "host", .session_id = "s1"}); }, "The host ended the session"},
    {"closed", [](SessionEnv& e) { e.pc->set_connection_state(pc::PeerConnectionState::Closed); }, "Connection closed"},
    {"failed", [](SessionEnv& e) { e.pc->set_connection_state(pc::PeerConnectionState::Failed); }, "No network path to the host"},
    {"window", [](SessionEnv& e) { (void)e.session->close.try_send(CloseRequest{}); }, "Closed"},
    {"window gone", [](SessionEnv& e) { e.session->close = {}; }, "Closed"},
    {"input", [](SessionEnv& e) { e.session->input = {}; }, "Connection closed: the input channel closed"},
};

std::size_t current_ending = 0;

runtime::awaitable<void> ending_story(SessionEnv& env) {
    co_await start_session(env, test_options());
    env.answer();
    co_await runtime::sleep(10ms);
    env.pc->set_connection_state(pc::PeerConnectionState::Connected);
    env.pc->open_data_channels();
    co_await runtime::sleep(10ms);
    kEndings[current_ending].act(env);
    co_await until_ended(env);
}

TEST(SessionLoop, EveryEndReason) {
    for (current_ending = 0; current_ending < std::size(kEndings); ++current_ending) {
        SessionEnv env;
        run_story(ending_story, env);
        EXPECT_EQ(env.sink->ended(), kEndings[current_ending].reason) << kEndings[current_ending].name;
        EXPECT_EQ(env.sink->count<ports::event::Ended>(), 1u);
    }
}

runtime::awaitable<void> rejected_answer(SessionEnv& env) {
    co_await start_session(env, test_options());
    env.host_says(sig::Answer{.from = "host", .session_id = "s1", .sdp = "v=0\r\nnonsense\r\n"});
    co_await until_ended(env);
}

runtime::awaitable<void> input_never_opens(SessionEnv& env) {
    co_await start_session(env, test_options());
    env.answer();
    co_await runtime::sleep(10ms);
    env.pc->set_connection_state(pc::PeerConnectionState::Connected);
    co_await until_ended(env);
}

TEST(SessionLoop, RejectedAnswerAndInputThatNeverOpens) {
    {
        SessionEnv env;
        run_story(rejected_answer, env);
        EXPECT_TRUE(env.sink->ended()->starts_with("Answer rejected: ")) << *env.sink->ended();
    }
    SessionEnv env;
    run_story(input_never_opens, env);
    EXPECT_EQ(env.sink->ended(), "Connection closed: input stopped (input channels did not open in time)");
}

runtime::awaitable<void> stalled_close(SessionEnv& env) {
    co_await start_session(env, test_options(), true);
    (void)env.session->close.try_send(CloseRequest{});
    co_await until_ended(env);
}

TEST(SessionLoop, AStalledCloseStillEndsWithin2Seconds) {
    SessionEnv env;
    run_story(stalled_close, env);
    EXPECT_EQ(env.sink->ended(), "Closed");
    std::lock_guard lock(env.sink->mutex);
    EXPECT_NEAR(seconds_since(env, env.sink->events.back().first), 2.0, 0.05);
}

}  // namespace
}  // namespace quillmarsh::viewer::session
