#include "quillmarsh/rtc/ice/candidate.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::rtc::ice {
namespace {

TEST(Candidate, ParsesAndWritesLines) {
    struct Case {
        std::string_view line;
        std::string_view written;  // empty: refused
    };
    const Case cases[] = {
        {"candidate:1 1 udp 2130706431 192.168.1.10 50000 typ host",
         "candidate:1 1 udp 2130706431 192.168.1.10 50000 typ host"},
        {"a=candidate:7 1 UDP 1694498815 203.0.113.5 61000 typ srflx raddr 192.168.1.10 rport 47821\r\n",
         "candidate:7 1 udp 1694498815 203.0.113.5 61000 typ srflx raddr 192.168.1.10 rport 47821"},
        {"3 1 udp 16777215 198.51.100.1 3478 typ relay raddr 203.0.113.5 rport 61000 generation 0 ufrag abcd",
         "candidate:3 1 udp 16777215 198.51.100.1 3478 typ relay raddr 203.0.113.5 rport 61000 generation 0 ufrag abcd"},
        {"candidate:9 1 udp 2122260223 8c8b7a1e-aaaa-bbbb-cccc-ddddeeeeffff.local 54321 typ host",
         "candidate:9 1 udp 2122260223 8c8b7a1e-aaaa-bbbb-cccc-ddddeeeeffff.local 54321 typ host"},
        {"candidate:1 1 udp 2130706431 fe80::1 5000 typ host", "candidate:1 1 udp 2130706431 fe80::1 5000 typ host"},
        {"candidate:1 1 udp 2130706431 192.168.1.10 50000 typ", ""},
        {"candidate:1 1 udp 2130706431 192.168.1.10 50000 type host", ""},
        {"candidate:1 1 udp 2130706431 192.168.1.10 70000 typ host", ""},
        {"candidate:1 1 udp 21307064310 192.168.1.10 5000 typ host", ""},
        {"candidate:1 0 udp 1 192.168.1.10 5000 typ host", ""},
        {"candidate:1 1 udp 1 example.com 5000 typ host", ""},
        {"candidate:1 1 udp 1 192.168.1.10 5000 typ bogus", ""},
        {"candidate:1 1 udp 1 192.168.1.10 5000 typ srflx raddr 1.2.3.4 rport x", ""},
    };
    for (const auto& c : cases) {
        auto parsed = Candidate::parse(c.line);
        if (c.written.empty()) {
            EXPECT_FALSE(parsed) << c.line;
        } else {
            ASSERT_TRUE(parsed) << c.line << ": " << parsed.error().chain_text();
            EXPECT_EQ(parsed->to_sdp(), c.written);
        }
    }
}

TEST(Candidate, PriorityFollowsTheFormula) {
    EXPECT_EQ(candidate_priority(CandidateType::Host, 65535, 1), 2130706431u);
    EXPECT_EQ(candidate_priority(CandidateType::ServerReflexive, 65535, 1), 1694498815u);
    EXPECT_EQ(candidate_priority(CandidateType::Relay, 0, 2), 254u);
}

TEST(Candidate, KnowsUfragAndAddress) {
    auto c = *Candidate::parse("candidate:1 1 udp 1 10.0.0.1 9 typ host ufrag Ab12");
    EXPECT_EQ(c.ufrag(), "Ab12");
    EXPECT_EQ(c.socket_address(), net::SocketAddress::parse("10.0.0.1:9"));
    EXPECT_FALSE(Candidate::parse("candidate:1 1 udp 1 x.local 9 typ host")->socket_address());
}

}  // namespace
}  // namespace quillmarsh::rtc::ice
