#include <gtest/gtest.h>

#include "quillmarsh/rtc/datachannel/dcep.hpp"

namespace quillmarsh::rtc::datachannel {
namespace {

TEST(Dcep, OpenRoundTripsForEveryChannelType) {
    for (bool ordered : {true, false})
        for (auto reliability : {Reliability::Reliable, Reliability::MaxRetransmits, Reliability::MaxLifetime}) {
            OpenMessage open{ordered, reliability, 1500, 256, "motion-v1", "proto"};
            Bytes wire = serialize_dcep(open);
            auto parsed = parse_dcep(wire);
            ASSERT_TRUE(parsed);
            const auto& back = std::get<OpenMessage>(*parsed);
            EXPECT_EQ(back.ordered, ordered);
            EXPECT_EQ(back.reliability, reliability);
            EXPECT_EQ(back.reliability_parameter, 1500u);
            EXPECT_EQ(back.priority, 256);
            EXPECT_EQ(back.label, "motion-v1");
            EXPECT_EQ(back.protocol, "proto");
        }
    // Unordered, partially reliable by retransmissions, as the wire spells it.
    EXPECT_EQ(serialize_dcep(OpenMessage{false, Reliability::MaxRetransmits, 0, 0, "a", ""})[1], 0x81);
    EXPECT_TRUE(std::holds_alternative<AckMessage>(*parse_dcep(Bytes{0x02})));
}

TEST(Dcep, RefusesTruncatedAndUnknownMessages) {
    Bytes wire = serialize_dcep(OpenMessage{true, Reliability::Reliable, 0, 0, "control", ""});
    wire.pop_back();
    EXPECT_FALSE(parse_dcep(wire));
    EXPECT_FALSE(parse_dcep(Bytes{}));
    EXPECT_FALSE(parse_dcep(Bytes{0x07}));
    Bytes bad_type = serialize_dcep(OpenMessage{});
    bad_type[1] = 0x05;
    EXPECT_FALSE(parse_dcep(bad_type));
}

}  // namespace
}  // namespace quillmarsh::rtc::datachannel
