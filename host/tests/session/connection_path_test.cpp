// The connection-path line, from statistics reports as the stack gives them.

#include <gtest/gtest.h>

#include "session/connection_path.hpp"

namespace quillmarsh::host::session {
namespace {

namespace pc = rtc::peer_connection;
using pc::CandidateType;

pc::CandidateStats candidate(std::string id, bool remote, std::optional<std::string> address,
                             CandidateType type = CandidateType::Host, std::string protocol = "udp") {
    pc::CandidateStats c;
    c.id = std::move(id);
    c.remote = remote;
    c.address = std::move(address);
    c.candidate_type = type;
    c.protocol = std::move(protocol);
    return c;
}

pc::StatsReport report(std::vector<pc::StatsEntry> extra, std::optional<double> rtt = 0.0234) {
    pc::StatsReport r;
    r.entries.push_back(pc::TransportStats{.id = "T01", .selected_candidate_pair_id = "CP1"});
    pc::CandidatePairStats pair;
    pair.id = "CP1";
    pair.local_candidate_id = "L1";
    pair.remote_candidate_id = "R1";
    pair.current_round_trip_time = rtt;
    r.entries.push_back(pair);
    for (auto& e : extra) r.entries.push_back(std::move(e));
    return r;
}

struct PathCase {
    const char* name;
    pc::StatsReport stats;
    bool after_reconnect;
    std::string expected;  // empty: no path
};

class ConnectionPathTextTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(ConnectionPathTextTest, DescribesTheSelectedPair) {
    const PathCase& c = GetParam();
    auto path = connection_path_of(c.stats);
    EXPECT_EQ(path ? connection_path_text(*path, c.after_reconnect) : std::string(), c.expected);
}

const auto kLan = candidate("L1", false, "192.168.1.10");
const auto kLanRemote = candidate("R1", true, "192.168.1.20");

INSTANTIATE_TEST_SUITE_P(
    Reports, ConnectionPathTextTest,
    ::testing::Values(
        PathCase{"HostToHostSameNetwork", report({kLan, kLanRemote}), false,
                 "connection path: direct \xC2\xB7 this computer host/udp/IPv4 \xC2\xB7 viewer host/udp/IPv4 same network \xC2\xB7 rtt 23 ms"},
        PathCase{"AfterReconnect", report({kLan, kLanRemote}), true,
                 "connection path after reconnect: direct \xC2\xB7 this computer host/udp/IPv4 \xC2\xB7 viewer host/udp/IPv4 same network \xC2\xB7 rtt 23 ms"},
        PathCase{"LocalRelay", report({candidate("L1", false, "203.0.114.1", CandidateType::Relay), kLanRemote}), false,
                 "connection path: relay \xC2\xB7 this computer relay/udp/IPv4 \xC2\xB7 viewer host/udp/IPv4 same network \xC2\xB7 rtt 23 ms"},
        PathCase{"RemoteRelay", report({kLan, candidate("R1", true, "8.8.4.4", CandidateType::Relay)}), false,
                 "connection path: relay \xC2\xB7 this computer host/udp/IPv4 \xC2\xB7 viewer relay/udp/IPv4 internet \xC2\xB7 rtt 23 ms"},
        PathCase{"UnlistedRemoteIsPeerReflexive", report({candidate("L1", false, "fe80::1", CandidateType::ServerReflexive)}),
                 false,
                 "connection path: direct or relay (peer-reflexive) \xC2\xB7 this computer srflx/udp/IPv6 \xC2\xB7 viewer prflx/udp/IPv6 hidden \xC2\xB7 rtt 23 ms"},
        PathCase{"MdnsNameIsHidden", report({kLan, candidate("R1", true, "abc.local")}), false,
                 "connection path: direct \xC2\xB7 this computer host/udp/IPv4 \xC2\xB7 viewer host/udp/IPv4 hidden \xC2\xB7 rtt 23 ms"},
        PathCase{"ZoneAndBrackets", report({candidate("L1", false, std::nullopt, CandidateType::Host, "TCP"),
                                             candidate("R1", true, "[fe80::1%7]")}), false,
                 "connection path: direct \xC2\xB7 this computer host/tcp/IPv6 \xC2\xB7 viewer host/udp/IPv6 same network \xC2\xB7 rtt 23 ms"},
        PathCase{"MappedCarrier", report({kLan, candidate("R1", true, "::ffff:100.72.1.5", CandidateType::ServerReflexive)}), false,
                 "connection path: direct \xC2\xB7 this computer host/udp/IPv4 \xC2\xB7 viewer srflx/udp/IPv4 carrier or VPN \xC2\xB7 rtt 23 ms"},
        PathCase{"PrefixedIdsAndUnknownType",
                 report({candidate("RTCLocalIceCandidate_L1", false, "172.32.0.1", CandidateType::Unspecified),
                         candidate("RTCRemoteIceCandidate_R1", true, "169.254.3.4")}), false,
                 "connection path: direct \xC2\xB7 this computer unknown/udp/IPv4 \xC2\xB7 viewer host/udp/IPv4 same network \xC2\xB7 rtt 23 ms"},
        PathCase{"WrongKindCountsAsMissing", report({candidate("L1", true, "192.168.1.10"), candidate("R1", false, "1.1.1.1")}), false,
                 "connection path: direct or relay (peer-reflexive) \xC2\xB7 this computer unknown/udp/unknown \xC2\xB7 viewer prflx/udp/unknown hidden \xC2\xB7 rtt 23 ms"},
        PathCase{"HalfRoundsAway", report({kLan, kLanRemote}, 0.0025), false,
                 "connection path: direct \xC2\xB7 this computer host/udp/IPv4 \xC2\xB7 viewer host/udp/IPv4 same network \xC2\xB7 rtt 3 ms"},
        PathCase{"ZeroRttIsUnknown", report({kLan, candidate("R1", true, "::")}, 0.0), false,
                 "connection path: direct \xC2\xB7 this computer host/udp/IPv4 \xC2\xB7 viewer host/udp/IPv6 internet \xC2\xB7 rtt unknown"},
        PathCase{"NoSelectedPair", pc::StatsReport{{pc::TransportStats{.id = "T01"}}}, false, ""},
        PathCase{"SelectedPairMissingEvenWithALaterTransport",
                 pc::StatsReport{{pc::TransportStats{.id = "T01", .selected_candidate_pair_id = "CPX"},
                                  pc::TransportStats{.id = "T02", .selected_candidate_pair_id = "CP1"},
                                  pc::CandidatePairStats{.id = "CP1"}}},
                 false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseIpText, ReadsOnlyWholeAddresses) {
    EXPECT_EQ(parse_ip_text(std::string("[fe80::1%7]")), rtc::net::IpAddress::parse("fe80::1"));
    EXPECT_EQ(parse_ip_text(std::string("10.0.0.1")), rtc::net::IpAddress::parse("10.0.0.1"));
    EXPECT_FALSE(parse_ip_text(std::nullopt));
    EXPECT_FALSE(parse_ip_text(std::string("")));
    EXPECT_FALSE(parse_ip_text(std::string("10.0.0.1x")));
    EXPECT_FALSE(parse_ip_text(std::string("host.local")));
}

}  // namespace
}  // namespace quillmarsh::host::session
