#include <gtest/gtest.h>

#include "session/audio_track.hpp"
#include "session/ice_plan.hpp"
#include "session/probe_matcher.hpp"
#include "session/video_track.hpp"

namespace quillmarsh::viewer::session {
namespace {

using namespace std::chrono_literals;

TEST(SessionTables, AudioGaps) {
    struct Case {
        std::vector<std::uint16_t> seqs;
        std::vector<std::optional<std::uint16_t>> lost;
    } cases[] = {
        {{5, 6, 5, 7}, {0, 0, std::nullopt, 0}},
        {{65535, 0}, {0, 0}},
        {{10, 61}, {0, 50}},
        {{10, 62}, {0, 0}},
        {{10, 10 + 32769}, {0, std::nullopt}},
        {{10, 9, 11}, {0, std::nullopt, 0}},
    };
    for (const auto& c : cases) {
        AudioGaps gaps;
        std::vector<std::optional<std::uint16_t>> lost;
        for (auto s : c.seqs) lost.push_back(gaps.accept(s));
        EXPECT_EQ(lost, c.lost);
    }
}

TEST(SessionTables, TakeReply) {
    struct Case {
        bool pending;
        double sent_at, reply, now;
        std::optional<double> rtt;
        bool still_pending;
    } cases[] = {
        {true, 1000, 1000, 1040, 40, false},   {true, 1000, 1000, 5999, 4999, false}, {true, 1000, 1000, 6000, std::nullopt, true},
        {true, 1000, 1001, 1040, std::nullopt, true}, {false, 1000, 1000, 1040, std::nullopt, false},
        {true, 1000, NAN, 1040, std::nullopt, true},  {true, 1000, 1000, 900, 0, false},
    };
    for (const auto& c : cases) {
        ProbeReplyMatcher m{c.pending, c.sent_at};
        EXPECT_EQ(m.take_reply(c.reply, c.now), c.rtt);
        EXPECT_EQ(m.pending, c.still_pending);
    }
}

TEST(SessionTables, PliPacing) {
    struct Case {
        std::uint32_t rtt_tenths;
        std::vector<int> gaps_ms;
    } cases[] = {{0, {250, 500, 1000, 1000}}, {200, {250, 500, 1000, 1000}}, {1000, {350, 700, 1400, 1400}}};
    for (const auto& c : cases) {
        PliPacer pacer;
        runtime::Instant t{};
        ASSERT_TRUE(pacer.send_now(true, c.rtt_tenths, t));
        std::vector<int> gaps;
        runtime::Instant last = t;
        while (gaps.size() < c.gaps_ms.size()) {
            t += 1ms;
            if (pacer.send_now(true, c.rtt_tenths, t)) {
                gaps.push_back(int(std::chrono::duration_cast<std::chrono::milliseconds>(t - last).count()));
                last = t;
            }
        }
        EXPECT_EQ(gaps, c.gaps_ms) << c.rtt_tenths;
    }
    PliPacer pacer;
    runtime::Instant t{};
    pacer.send_now(true, 0, t);
    pacer.send_now(false, 0, t + 10ms);
    EXPECT_EQ(pacer.count, 0u);
    EXPECT_FALSE(pacer.send_now(true, 0, t + 100ms));  // one base since the last PLI
    EXPECT_TRUE(pacer.send_now(true, 0, t + 250ms));
}

grant::IceServer server(std::vector<std::string> urls, std::string user = "u", std::string pass = "p") {
    return grant::IceServer{.urls = std::move(urls), .username = std::move(user), .credential = std::move(pass)};
}

TEST(SessionTables, PlanIceServers) {
    auto plan = plan_ice_servers({server({"turn:t.example:3478?transport=udp", "turn:t.example:3478?transport=tcp",
                                          "turn:t.example:80?transport=tcp", "turns:t.example:443?transport=tcp"})});
    ASSERT_EQ(plan.direct.size(), 1u);
    EXPECT_EQ(plan.direct[0].urls, std::vector<std::string>{"turn:t.example:3478?transport=udp"});
    EXPECT_EQ(plan.relays, (std::vector<RelayTarget>{{"t.example", 80, false, "u", "p"}, {"t.example", 443, true, "u", "p"}}));

    EXPECT_TRUE(plan_ice_servers({server({"turn:t.example:3478"}, "u", "")}).direct.empty());
    auto port53 = plan_ice_servers({server({"turn:t.example:53?transport=udp", "turn:t.example:53?transport=tcp"})});
    EXPECT_TRUE(port53.direct.empty());
    EXPECT_TRUE(port53.relays.empty());
    std::vector<grant::IceServer> many;
    for (int i = 0; i < 3; ++i) many.push_back(server({"turn:a.example:80?transport=tcp", "turns:a.example:443?transport=tcp"}));
    EXPECT_EQ(plan_ice_servers(many).relays.size(), kMostRelayTargets);

    EXPECT_EQ(turn_tunnel::relay_label({"2001:db8::5", 443, true}), "TLS to [2001:db8::5]:443");
    EXPECT_EQ(turn_tunnel::relay_label({"192.0.2.7", 80, false}), "TCP to 192.0.2.7:80");
    EXPECT_EQ(relay_transports_label(3, {true}), "UDP, TLS");
    EXPECT_EQ(relay_transports_label(2, {false, true}), "TCP, TLS");
    EXPECT_EQ(relay_transports_label(1, {}), "UDP");
}

TEST(SessionTables, SplitSdpCandidates) {
    const std::string sdp =
        "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 102\r\na=candidate:1 1 udp 9 10.0.0.1 5000 typ host\r\na=mid:0\r\n"
        "m=audio 9 UDP/TLS/RTP/SAVPF 111\na=mid:1\na=candidate:1 1 udp 9 10.0.0.1 5000 typ host\n"
        "a=candidate:2 1 udp 8 10.0.0.2 5001 typ host\r\n";
    const auto split = split_sdp_candidates(sdp);
    EXPECT_EQ(split.sdp, "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 102\r\na=mid:0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:1\r\n");
    ASSERT_EQ(split.candidates.size(), 2u);
    EXPECT_EQ(split.candidates[0].candidate, "candidate:1 1 udp 9 10.0.0.1 5000 typ host");
    EXPECT_EQ(split.candidates[0].sdp_mid, "0");
    EXPECT_EQ(split.candidates[0].sdp_mline_index, 0);
    EXPECT_EQ(split.candidates[1].sdp_mid, "1");
    EXPECT_EQ(split.candidates[1].sdp_mline_index, 1);
    const auto before = split_sdp_candidates("a=candidate:3 1 udp 8 10.0.0.3 5002 typ host\r\n");
    ASSERT_EQ(before.candidates.size(), 1u);
    EXPECT_FALSE(before.candidates[0].sdp_mline_index);
    EXPECT_FALSE(before.candidates[0].sdp_mid);
}

}  // namespace
}  // namespace quillmarsh::viewer::session
