#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "turn_tunnel/recent_requests.hpp"

#include "quillmarsh/common/bytes.hpp"

namespace quillmarsh::viewer::turn_tunnel {
namespace {

using namespace std::chrono_literals;

// A STUN message of class bits (byte 0 bit 0, byte 1 bit 4) with transaction id `id` in every byte.
Bytes message(std::uint8_t byte0, std::uint8_t byte1, std::uint8_t id) {
    Bytes b{byte0, byte1, 0, 0, 0x21, 0x12, 0xA4, 0x42};
    b.resize(20, id);
    return b;
}

const Bytes kRequest = message(0x00, 0x01, 7);

TEST(RecentRequests, DropsARepeatWithinASecondOfItsFirstCopy) {
    const runtime::Instant t0{};
    struct Step {
        Bytes bytes;
        std::chrono::milliseconds at;
        bool admitted;
    };
    const Step steps[] = {
        {kRequest, 0ms, true},
        {kRequest, 500ms, false},
        {kRequest, 999ms, false},
        {kRequest, 1000ms, true},  // its answer may have been lost on the loopback leg
        {kRequest, 2500ms, true},
        {message(0x01, 0x01, 7), 2500ms, true},  // indication
        {message(0x01, 0x01, 7), 2500ms, true},
        {message(0x01, 0x11, 7), 2500ms, true},  // success response
        {message(0x01, 0x11, 7), 2500ms, true},
        {message(0x00, 0x11, 7), 2500ms, true},  // error response
        {Bytes{0x00, 0x01, 0, 0}, 2500ms, true},  // too short to be a request
        {Bytes(20, 0x40), 2500ms, true},           // channel data
        {Bytes(20, 0x40), 2500ms, true},
    };
    RecentRequests recent;
    int index = 0;
    for (const auto& step : steps) EXPECT_EQ(recent.admit(step.bytes, t0 + step.at), step.admitted) << "step " << index++;
}

TEST(RecentRequests, TheSixtyFifthIdForgetsTheFirst) {
    const runtime::Instant t0{};
    RecentRequests recent;
    for (int id = 0; id < 64; ++id) EXPECT_TRUE(recent.admit(message(0x00, 0x01, static_cast<std::uint8_t>(id)), t0));
    EXPECT_FALSE(recent.admit(message(0x00, 0x01, 0), t0));
    EXPECT_TRUE(recent.admit(message(0x00, 0x01, 64), t0));
    EXPECT_TRUE(recent.admit(message(0x00, 0x01, 0), t0));
    EXPECT_FALSE(recent.admit(message(0x00, 0x01, 2), t0));
}

}  // namespace
}  // namespace quillmarsh::viewer::turn_tunnel
