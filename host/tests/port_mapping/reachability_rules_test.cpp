// The address rules the port-mapping code and the extra candidates share.

#include <gtest/gtest.h>

#include "port_mapping/port_mapping_state.hpp"
#include "port_mapping/reachability_rules.hpp"

namespace quillmarsh::host::port_mapping {
namespace {

rtc::net::IpAddress ip(const char* text) { return *rtc::net::IpAddress::parse(text); }

struct ClassifyCase {
    const char* address;
    bool global;
};

class ClassifyIpv4Test : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyIpv4Test, TellsGloballyReachable) {
    EXPECT_EQ(classify_ipv4(ip(GetParam().address)), GetParam().global) << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P(Blocks, ClassifyIpv4Test,
                         ::testing::Values(ClassifyCase{"0.0.0.0", false}, ClassifyCase{"255.255.255.255", false},
                                           ClassifyCase{"0.1.2.3", false}, ClassifyCase{"10.9.8.7", false},
                                           ClassifyCase{"127.0.0.1", false}, ClassifyCase{"100.64.0.1", false},
                                           ClassifyCase{"100.127.255.255", false}, ClassifyCase{"100.128.0.1", true},
                                           ClassifyCase{"169.254.1.1", false}, ClassifyCase{"172.16.0.1", false},
                                           ClassifyCase{"172.31.255.255", false}, ClassifyCase{"172.32.0.1", true},
                                           ClassifyCase{"192.168.1.1", false}, ClassifyCase{"192.0.2.5", false},
                                           ClassifyCase{"198.51.100.5", false}, ClassifyCase{"203.0.113.5", false},
                                           ClassifyCase{"224.0.0.1", false}, ClassifyCase{"239.255.255.255", false},
                                           ClassifyCase{"240.0.0.1", false}, ClassifyCase{"8.8.8.8", true},
                                           ClassifyCase{"203.0.114.1", true}, ClassifyCase{"::1", false}));

TEST(CandidateLineForMapping, FillsTagPriorityAndBothAddresses) {
    EXPECT_EQ(candidate_line_for_mapping("quillmarshpm", {ip("203.0.114.7"), 40001}, {ip("192.168.1.10"), 47821}),
              "candidate:quillmarshpm 1 udp 1694498815 203.0.114.7 40001 typ srflx raddr 192.168.1.10 rport 47821");
}

TEST(LocalIpv4Probe, GivesNoLoopbackOrUnspecifiedAddress) {
    // Whatever this machine routes to: the probe never answers with an address it must not.
    if (auto address = local_ipv4_probe()) {
        EXPECT_TRUE(address->is_v4());
        EXPECT_FALSE(address->is_loopback());
        EXPECT_FALSE(address->is_unspecified());
    }
}

TEST(PortUse, CountsSessionsThatHoldThePort) {
    PortMappingState state;
    {
        PortUse first(state);
        PortUse second(state);
        EXPECT_EQ(state.port_users.load(), 2u);
        PortUse moved(std::move(second));
        EXPECT_EQ(state.port_users.load(), 2u);
    }
    EXPECT_EQ(state.port_users.load(), 0u);
}

}  // namespace
}  // namespace quillmarsh::host::port_mapping
