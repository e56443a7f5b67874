#include <gtest/gtest.h>

#include "quillmarsh/common/log.hpp"
#include "support/session_fixture.hpp"

namespace quillmarsh::viewer::session {
namespace {

using namespace std::chrono_literals;
using namespace testing;
namespace pc = rtc::peer_connection;
namespace sig = records::signal;

struct Attempt {
    runtime::Duration takes;
    bool opens;
};

// A session whose signalling can be opened again by script; `lost_at` is when its path broke.
struct Watched {
    SessionEnv env;
    std::vector<Attempt> script;
    std::size_t next = 0;
    std::vector<runtime::Instant> reopens;
    runtime::Instant lost_at{};

    Watched() {
        env.reopen_possible = true;
        env.reopen = [this] {
            reopens.push_back(runtime::now());
            const Attempt attempt = next < script.size() ? script[next++] : Attempt{5s, false};
            return fake_reopen(this, attempt);
        };
    }

    static runtime::awaitable<Result<signal::SignalChannel>> fake_reopen(Watched* self, Attempt attempt) {
        co_await runtime::sleep(attempt.takes);
        if (!attempt.opens) co_return fail(Error("timed out"));
        co_return self->env.new_signaling();
    }

    double since_loss(runtime::Instant at) const { return std::chrono::duration<double>(at - lost_at).count(); }
    std::vector<double> reopen_times() const {
        std::vector<double> out;
        for (auto at : reopens) out.push_back(since_loss(at));
        return out;
    }
    // When offers went out after the loss.
    std::vector<double> offer_times() const {
        std::vector<double> out;
        for (const auto& s : *env.sent) {
            if (std::holds_alternative<sig::Offer>(s.message) && s.at > lost_at) out.push_back(since_loss(s.at));
        }
        return out;
    }
    double ended_at() const {
        for (const auto& [at, e] : env.sink->events) {
            if (std::holds_alternative<ports::event::Ended>(e)) return since_loss(at);
        }
        return -1;
    }
};

runtime::awaitable<void> connected(Watched& w) {
    co_await start_session(w.env, test_options());
    w.env.answer();
    co_await runtime::sleep(10ms);
    w.env.pc->set_connection_state(pc::PeerConnectionState::Connected);
    co_await runtime::sleep(1s);
}

runtime::awaitable<void> disconnect(Watched& w) {
    w.lost_at = runtime::now();
    w.env.pc->set_connection_state(pc::PeerConnectionState::Disconnected);
    co_await runtime::sleep(1ms);
}

runtime::awaitable<void> close_at(Watched& w, runtime::Duration after_loss) {
    co_await runtime::sleep_until(w.lost_at + after_loss);
    (void)w.env.session->close.try_send(CloseRequest{});
    co_await until_ended(w.env);
}

runtime::awaitable<void> no_recovery(Watched& w) {
    co_await connected(w);
    co_await disconnect(w);
    co_await until_ended(w.env);
}

runtime::awaitable<void> failed_after_disconnected(Watched& w) {
    co_await connected(w);
    co_await disconnect(w);
    co_await runtime::sleep(99ms);
    w.env.pc->set_connection_state(pc::PeerConnectionState::Failed);
    co_await until_ended(w.env);
}

runtime::awaitable<void> back_while_reopening(Watched& w) {
    co_await connected(w);
    co_await disconnect(w);
    co_await runtime::sleep_until(w.lost_at + 5500ms);
    w.env.pc->set_connection_state(pc::PeerConnectionState::Connected);
    co_await close_at(w, 8s);
}

runtime::awaitable<void> refused_answer(Watched& w) {
    co_await connected(w);
    co_await disconnect(w);
    co_await runtime::sleep_until(w.lost_at + 7s);
    w.env.host_says(sig::Answer{.from = "host", .session_id = "s1", .sdp = "v=0\r\nnot an answer\r\n"});
    co_await until_ended(w.env);
}

std::string ufrag(const std::string& sdp) {
    const auto at = sdp.find("a=ice-ufrag:");
    return at == std::string::npos ? std::string() : sdp.substr(at, sdp.find('\r', at) - at);
}

runtime::awaitable<void> restart_answered(Watched& w) {
    co_await connected(w);
    const std::size_t applied_before = w.env.pc->added_candidates().size();
    co_await disconnect(w);
    co_await runtime::sleep_until(w.lost_at + 6500ms);
    EXPECT_NE(ufrag(w.env.offer_sdp(true)), ufrag(w.env.offer_sdp()));  // new ICE credentials
    EXPECT_FALSE(ufrag(w.env.offer_sdp(true)).empty());
    const records::IceCandidateInit candidate{.candidate = "candidate:7 1 udp 2130706431 192.0.2.9 40000 typ host",
                                              .sdp_mid = "0",
                                              .sdp_m_line_index = 0};
    w.env.host_says(sig::Ice{.from = "host", .session_id = "s1", .candidate = candidate});
    co_await runtime::sleep_until(w.lost_at + 7s);
    EXPECT_EQ(w.env.pc->added_candidates().size(), applied_before);  // held while the restart offer waits
    w.env.answer(false, true);
    co_await runtime::sleep(1s);
    const auto added = w.env.pc->added_candidates();
    EXPECT_EQ(added.size(), applied_before + 1);
    if (!added.empty()) EXPECT_EQ(added.back().candidate, candidate.candidate);
    w.env.pc->set_connection_state(pc::PeerConnectionState::Connected);
    co_await close_at(w, 12s);
}

runtime::awaitable<void> signaling_ends_while_offered(Watched& w) {
    co_await connected(w);
    co_await disconnect(w);
    co_await runtime::sleep_until(w.lost_at + 7s);
    w.env.from_host.reset();
    co_await until_ended(w.env);
}

runtime::awaitable<void> lost_before_connected(Watched& w) {
    co_await start_session(w.env, test_options());
    w.env.answer();
    co_await disconnect(w);
    co_await runtime::sleep(8s);
    w.env.pc->set_connection_state(pc::PeerConnectionState::Failed);
    co_await until_ended(w.env);
}

struct Story {
    const char* name;
    runtime::awaitable<void> (*run)(Watched&);
    std::vector<Attempt> script;
    std::vector<double> reopens;
    std::vector<double> offers;
    std::string ended;
    double ended_at;
    std::vector<std::string> lines;
};

TEST(PathWatch, Stories) {
    const std::string no_path = "No network path to the host";
    const std::string host_lost(kHostLostSessionText);
    const Story stories[] = {
        {"signalling unreachable", no_recovery, {{5s, false}, {5s, false}}, {5, 12}, {}, no_path, 18,
         {"no path to the host for a while: opening signaling again for an ICE restart",
          "signaling for the ICE restart did not open: timed out"}},
        // A host that holds the session answers at once: three offers unanswered over an open channel end it.
        {"reopened at +6 s, never answered", no_recovery, {{1s, true}}, {5}, {6, 8, 10}, host_lost, 12,
         {"ICE restart offer sent", "no answer to the ICE restart yet: the offer again",
          "the host answered none of 3 ICE restart offers"}},
        {"failed right after disconnected", failed_after_disconnected, {{5s, false}}, {0.1, 7.1, 14.1}, {}, no_path, 18, {}},
        {"back by itself while reopening", back_while_reopening, {{1s, true}}, {5}, {}, "Closed", 8, {"network path restored"}},
        {"restart answer refused", refused_answer, {{1s, true}}, {5}, {6}, no_path, 18, {"ICE restart answer rejected: "}},
        {"restart answered", restart_answered, {{1s, true}}, {5}, {6}, "Closed", 12, {"ICE restart answered", "network path restored"}},
        {"signalling ends while the offer waits", signaling_ends_while_offered, {{1s, true}, {5s, false}}, {5, 9, 16}, {6}, no_path, 18, {}},
        {"lost before the first connection", lost_before_connected, {}, {}, {}, no_path, 8, {}},
    };
    for (const auto& story : stories) {
        SCOPED_TRACE(story.name);
        log::Capture capture;
        Watched w;
        w.script = story.script;
        runtime::VirtualClock clock;
        clock.set_auto_advance(true);
        runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 0}};
        rt.block_on(story.run(w));
        const auto reopens = w.reopen_times();
        ASSERT_EQ(reopens.size(), story.reopens.size());
        for (std::size_t i = 0; i < reopens.size(); ++i) EXPECT_NEAR(reopens[i], story.reopens[i], 0.05) << i;
        const auto offers = w.offer_times();
        ASSERT_EQ(offers.size(), story.offers.size());
        for (std::size_t i = 0; i < offers.size(); ++i) EXPECT_NEAR(offers[i], story.offers[i], 0.05) << i;
        EXPECT_EQ(w.env.sink->ended(), story.ended);
        EXPECT_NEAR(w.ended_at(), story.ended_at, 0.1);
        for (const auto& line : story.lines) EXPECT_TRUE(capture.contains(line)) << line;
        EXPECT_GE(w.env.sink->count<ports::event::Reconnecting>(), 1u);
    }
}

}  // namespace
}  // namespace quillmarsh::viewer::session
