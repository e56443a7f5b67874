// The published status, its text and the double-NAT flag for each cycle's findings.

#include <gtest/gtest.h>

#include "port_mapping/status.hpp"
#include "quillmarsh/json/record.hpp"

namespace quillmarsh::host::port_mapping {
namespace {

rtc::net::IpAddress ip(const char* text) { return *rtc::net::IpAddress::parse(text); }
rtc::net::SocketAddress at(const char* text) { return *rtc::net::SocketAddress::parse(text); }

struct StatusCase {
    const char* name;
    CycleFindings findings;
    std::string state;
    std::optional<std::string> method;
    std::optional<std::string> public_address;
    std::optional<bool> double_nat;
    std::string text;
};

TEST(BuildStatus, Table) {
    const auto local = at("192.168.1.10:47821");
    const StatusCase cases[] = {
        {"no route", {.finding = FindingMapped{at("100.128.0.1:47821"), MappingMethod::Pcp}}, "unknown", std::nullopt,
         std::nullopt, std::nullopt, "reachability from other networks unknown: no IPv4 route to the internet"},
        {"pcp", {.finding = FindingMapped{at("100.128.0.1:47821"), MappingMethod::Pcp}, .local = local}, "anywhere",
         "pcp", "100.128.0.1:47821", false, "reachable from other networks via PCP at 100.128.0.1:47821"},
        {"nat-pmp", {.finding = FindingMapped{at("100.128.0.1:47822"), MappingMethod::NatPmp}, .local = local},
         "anywhere", "nat-pmp", "100.128.0.1:47822", false,
         "reachable from other networks via NAT-PMP at 100.128.0.1:47822"},
        {"upnp", {.finding = FindingMapped{at("100.128.0.1:47821"), MappingMethod::Upnp}, .local = local}, "anywhere",
         "upnp", "100.128.0.1:47821", false, "reachable from other networks via UPnP at 100.128.0.1:47821"},
        {"turned off, open",
         {.finding = FindingTurnedOff{}, .local = local, .probe = ProbeOpen{at("198.18.0.9:61000")}}, "anywhere",
         "open", "198.18.0.9:61000", std::nullopt,
         "reachable from other networks at 198.18.0.9:61000 (inbound UDP arrives without a router mapping)"},
        {"double NAT, open",
         {.finding = FindingDoubleNat{ip("100.64.1.2")}, .local = local, .probe = ProbeOpen{at("198.18.0.9:61000")}},
         "anywhere", "open", "198.18.0.9:61000", true,
         "reachable from other networks at 198.18.0.9:61000 (inbound UDP arrives without a router mapping)"},
        {"double NAT, filtered",
         {.finding = FindingDoubleNat{ip("100.64.1.2")}, .local = local, .probe = ProbeFiltered{at("198.18.0.9:61000")}},
         "limited", std::nullopt, std::nullopt, true,
         "not reachable from other networks: the router's own internet address 100.64.1.2 is not public (another NAT "
         "sits in front of it)"},
        {"no forwarding, filtered",
         {.finding = FindingNoForwarding{}, .local = local, .probe = ProbeFiltered{at("198.18.0.9:61000")}}, "limited",
         std::nullopt, "198.18.0.9:47821", std::nullopt,
         "not reachable from other networks: the router offers no port forwarding (enable UPnP or forward UDP 47821 "
         "to this computer)"},
        {"turned off", {.finding = FindingTurnedOff{}, .local = local}, "limited", std::nullopt, std::nullopt,
         std::nullopt,
         "not reachable from other networks: router port mapping is turned off (QUILLMARSH_DISABLE_PORT_MAPPING); "
         "forward UDP 47821 to this computer"},
        {"refused, public router", {.finding = FindingRefused{"UPnP: ConflictInMappingEntry", true}, .local = local},
         "limited", std::nullopt, std::nullopt, false,
         "not reachable from other networks: the router refused port forwarding (UPnP: ConflictInMappingEntry); "
         "forward UDP 47821 to this computer"},
        {"refused", {.finding = FindingRefused{"PCP NOT_AUTHORIZED", false}, .local = local, .probe = ProbeNoAnswer{}},
         "limited", std::nullopt, std::nullopt, std::nullopt,
         "not reachable from other networks: the router refused port forwarding (PCP NOT_AUTHORIZED); forward UDP "
         "47821 to this computer"},
    };
    for (const StatusCase& c : cases) {
        const PublishedStatus published = build_status(c.findings);
        EXPECT_EQ(published.status.state, c.state) << c.name;
        EXPECT_EQ(published.status.method, c.method) << c.name;
        EXPECT_EQ(published.status.public_address, c.public_address) << c.name;
        EXPECT_EQ(published.status.double_nat, c.double_nat) << c.name;
        EXPECT_EQ(published.status.port, 47821) << c.name;
        EXPECT_EQ(published.text, c.text) << c.name;
    }
}

TEST(ReachabilityRecord, AllSevenMembersInOrderAndCompact) {
    EXPECT_EQ(json::to_json(ports::ReachabilityStatus{}),
              R"({"state":"unknown","method":null,"publicAddress":null,"port":47821,"ipv6":false,"doubleNat":null,)"
              R"("checkedAtMs":0})");
    const auto published = build_status({.finding = FindingMapped{at("100.128.0.1:47821"), MappingMethod::Pcp},
                                         .local = at("192.168.1.10:47821"),
                                         .checked_at_ms = 1765843200123});
    EXPECT_EQ(json::to_json(published.status),
              R"({"state":"anywhere","method":"pcp","publicAddress":"100.128.0.1:47821","port":47821,"ipv6":false,)"
              R"("doubleNat":false,"checkedAtMs":1765843200123})");
}

TEST(FindingOf, OutcomesAndDoubleNat) {
    const MappingOutcome refused_after_address = Refused{"NAT-PMP did not map the port", ip("100.128.0.1")};
    EXPECT_EQ(double_nat_of(finding_of(refused_after_address)), false);
    EXPECT_EQ(double_nat_of(finding_of(Refused{"PCP NOT_AUTHORIZED"})), std::nullopt);
    EXPECT_EQ(double_nat_of(finding_of(DoubleNat{ip("10.0.0.1")})), true);
    EXPECT_EQ(double_nat_of(finding_of(Unavailable{})), std::nullopt);
    EXPECT_TRUE(std::holds_alternative<FindingNoForwarding>(finding_of(Unavailable{})));
    EXPECT_EQ(double_nat_of(FindingTurnedOff{}), std::nullopt);
}

TEST(HasGlobalIpv6, Rule) {
    const struct {
        const char* address;
        bool global;
    } cases[] = {{"2a00:1450::1", true}, {"3fff::1", true},  {"2002:c000:204::1", false}, {"2001:db8::1", false},
                 {"2001:0:53aa::1", false}, {"2001:470::1", true}, {"fd00::1", false}, {"fe80::1", false},
                 {"4000::1", false}, {"8.8.8.8", false}};
    for (const auto& c : cases) {
        const rtc::net::IpAddress address = ip(c.address);
        EXPECT_EQ(has_global_ipv6(std::span(&address, 1)), c.global) << c.address;
    }
}

}  // namespace
}  // namespace quillmarsh::host::port_mapping
