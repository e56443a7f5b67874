// The rewrites and extra lines of the host's local candidates.

#include <gtest/gtest.h>

#include "session/extra_candidates.hpp"
#include "quillmarsh/rtc/ice/overlay_candidate.hpp"

namespace quillmarsh::host::session {
namespace {

// Type preference 126, local preference 65535, low byte 255, and the same with local preference 1.
constexpr std::uint32_t kHostPriority = (126u << 24) | (65535u << 8) | 255u;
constexpr std::uint32_t kDemoted = (126u << 24) | (1u << 8) | 255u;

std::string host_line(const char* address, std::uint32_t priority, const char* type = "host", const char* component = "1") {
    return fmt::format("candidate:1 {} udp {} {} 50000 typ {}", component, priority, address, type);
}

struct DemoteCase {
    const char* name;
    std::string line;
    std::string expected;
};

class DemoteOverlayCandidateTest : public ::testing::TestWithParam<DemoteCase> {};

TEST_P(DemoteOverlayCandidateTest, RewritesOnlyOverlayHostCandidates) {
    EXPECT_EQ(rtc::ice::demote_overlay_candidate(GetParam().line), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DemoteOverlayCandidateTest,
    ::testing::Values(
        DemoteCase{"CarrierHost", host_line("100.64.0.1", kHostPriority), host_line("100.64.0.1", kDemoted)},
        DemoteCase{"CarrierTopOfBlock", host_line("100.127.255.254", kHostPriority), host_line("100.127.255.254", kDemoted)},
        DemoteCase{"CarrierSrflxStays", host_line("100.64.0.1", kHostPriority, "srflx"),
                   host_line("100.64.0.1", kHostPriority, "srflx")},
        DemoteCase{"OverlayV6", host_line("fd7a:115c:a1e0:ab12::1", kHostPriority),
                   host_line("fd7a:115c:a1e0:ab12::1", kDemoted)},
        DemoteCase{"NeighbourV6Stays", host_line("fd7a:115c:a1e1::1", kHostPriority),
                   host_line("fd7a:115c:a1e1::1", kHostPriority)},
        DemoteCase{"PrivateStays", host_line("192.168.1.10", kHostPriority), host_line("192.168.1.10", kHostPriority)},
        DemoteCase{"OutsideBlockStays", host_line("100.128.0.1", kHostPriority), host_line("100.128.0.1", kHostPriority)},
        DemoteCase{"ComponentTwo", host_line("100.64.0.1", kHostPriority, "host", "2"),
                   host_line("100.64.0.1", (126u << 24) + 256 + 254, "host", "2")},
        DemoteCase{"ComponentAbove256", host_line("100.64.0.1", kHostPriority, "host", "300"),
                   host_line("100.64.0.1", (126u << 24) + 256, "host", "300")},
        DemoteCase{"PlusSignedPriority", "candidate:1 1 udp +2130706431 100.64.0.1 5 typ host",
                   fmt::format("candidate:1 1 udp {} 100.64.0.1 5 typ host", (126u << 24) + 256 + 255)},
        DemoteCase{"PriorityOverflowStays", "candidate:1 1 udp 4294967296 100.64.0.1 5 typ host",
                   "candidate:1 1 udp 4294967296 100.64.0.1 5 typ host"},
        DemoteCase{"FourFieldsStay", "candidate:1 1 udp 2130706431", "candidate:1 1 udp 2130706431"},
        DemoteCase{"DoubleSpaceShiftsFields", "candidate:1  1 udp 2130706431 100.64.0.1 5 typ host",
                   "candidate:1  1 udp 2130706431 100.64.0.1 5 typ host"},
        DemoteCase{"TypWithoutValueStays", "candidate:1 1 udp 2130706431 100.64.0.1 5 typ",
                   "candidate:1 1 udp 2130706431 100.64.0.1 5 typ"}),
    [](const auto& info) { return std::string(info.param.name); });

rtc::net::SocketAddress addr(const char* ip, std::uint16_t port) { return {*rtc::net::IpAddress::parse(ip), port}; }

const rtc::net::SocketAddress kLocal = addr("192.168.1.10", 47821);
const std::string kHost = "candidate:1 1 udp 2130706431 192.168.1.10 47821 typ host";
const std::string kMapped =
    "candidate:quillmarshpm 1 udp 1694498815 203.0.114.7 40001 typ srflx raddr 192.168.1.10 rport 47821";

std::string srflx(const char* address, const char* port, const char* rest = " raddr 192.168.1.10 rport 47821") {
    return fmt::format("candidate:2 1 udp 1694498815 {} {} typ srflx{}", address, port, rest);
}

// One gathering: lines in order, the extra line each yields ("" for none).
struct ExtraCase {
    const char* name;
    bool mapped;
    bool forwarded_by_hand;
    std::vector<std::pair<std::string, std::string>> steps;
};

class DeriveExtraCandidateTest : public ::testing::TestWithParam<ExtraCase> {};

TEST_P(DeriveExtraCandidateTest, DerivesAlongTheGathering) {
    const ExtraCase& c = GetParam();
    CandidateAnnouncement announcement{c.mapped ? std::optional(addr("203.0.114.7", 40001)) : std::nullopt, kLocal,
                                       c.forwarded_by_hand, false};
    for (const auto& [line, expected] : c.steps) {
        auto extra = derive_extra_candidate(announcement, line);
        EXPECT_EQ(extra ? extra->line : std::string(), expected) << line;
    }
}

const std::string kForwarded =
    "candidate:quillmarshfw 1 udp 1694498815 203.0.114.9 47821 typ srflx raddr 192.168.1.10 rport 47821";

INSTANTIATE_TEST_SUITE_P(
    Gatherings, DeriveExtraCandidateTest,
    ::testing::Values(
        ExtraCase{"MappingFollowsTheLocalHostCandidate", true, true,
                  {{kHost, kMapped}, {srflx("203.0.114.9", "50123"), ""}}},
        ExtraCase{"NoPrefixAndUpperCaseUdp", true, false,
                  {{"1 1 UDP 2130706431 192.168.1.10 47821 typ host", kMapped}}},
        ExtraCase{"TcpAndShortLinesYieldNothing", true, false,
                  {{"candidate:1 1 tcp 2130706431 192.168.1.10 47821 typ host", ""},
                   {"candidate:1 1 udp 2130706431 192.168.1.10 47821 typ", ""}}},
        ExtraCase{"OtherHostCandidateLeavesAnnouncedAlone", true, true,
                  {{kHost, kMapped},
                   {"candidate:3 1 udp 2130706431 192.168.1.10 50000 typ host", ""},
                   {"candidate:3 1 udp 2130706431 10.0.0.5 47821 typ host", ""},
                   {srflx("203.0.114.9", "50123"), ""}}},
        ExtraCase{"ForwardByHandWithAnotherPort", false, true, {{kHost, ""}, {srflx("203.0.114.9", "50123"), kForwarded}}},
        ExtraCase{"RouterKeptThePortThenNothingMore", false, true,
                  {{kHost, ""}, {srflx("203.0.114.9", "47821"), ""}, {srflx("203.0.114.9", "50123"), ""}}},
        ExtraCase{"NextHostCandidateStartsAgain", false, true,
                  {{srflx("203.0.114.9", "50123"), kForwarded}, {srflx("203.0.114.9", "50124"), ""},
                   {kHost, ""}, {srflx("203.0.114.9", "50125"), kForwarded}}},
        ExtraCase{"NoForwardByHandNoLine", false, false, {{kHost, ""}, {srflx("203.0.114.9", "50123"), ""}}},
        ExtraCase{"BrokenRelatedPorts", false, true,
                  {{srflx("203.0.114.9", "50123", " raddr 192.168.1.10"), ""},
                   {srflx("203.0.114.9", "50123", " raddr 192.168.1.10 rport +"), ""},
                   {srflx("203.0.114.9", "50123", " raddr 192.168.1.10 rport 65536"), ""},
                   {srflx("203.0.114.9", "50123", " raddr 192.168.1.11 rport 47821"), ""},
                   {srflx("203.0.114.9", "50123", " raddr 192.168.1.10 rport +47821"), kForwarded}}},
        ExtraCase{"NotGloballyReachable", false, true,
                  {{srflx("10.1.1.1", "50123"), ""}, {kHost, ""}, {srflx("100.64.1.1", "50123"), ""},
                   {kHost, ""}, {srflx("169.254.1.1", "50123"), ""}, {kHost, ""}, {srflx("192.168.9.9", "50123"), ""}}},
        ExtraCase{"PlusPortReadsAndMinusDoesNot", true, false,
                  {{"candidate:1 1 udp 1 192.168.1.10 +47821 typ host", kMapped},
                   {"candidate:1 1 udp 1 192.168.1.10 -47821 typ host", ""}}},
        ExtraCase{"PlusBefore5000ReadsAs5000", false, true,
                  {{srflx("203.0.114.9", "+5000"),
                    "candidate:quillmarshfw 1 udp 1694498815 203.0.114.9 47821 typ srflx raddr 192.168.1.10 rport 47821"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeriveExtraCandidate, ReasonsPrintAsTheLogSaysThem) {
    CandidateAnnouncement announcement{addr("203.0.114.7", 40001), kLocal, false, false};
    auto extra = derive_extra_candidate(announcement, kHost);
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->public_address, addr("203.0.114.7", 40001));
    EXPECT_EQ(reason_text(extra->reason), "the router's port mapping");
    EXPECT_EQ(reason_text(ExtraReason::ForwardedByHand), "a port forward set up by hand");
}

}  // namespace
}  // namespace quillmarsh::host::session
