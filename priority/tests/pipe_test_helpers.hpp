#pragma once

// What the pipe tests share: input frames as the stand-in host's hex lines, the input the
// simulated machine recorded, and a running service with hosts.txt listing the stand-in host.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "quillmarsh/platform/simulated_machine.hpp"
#include "service_fixture.hpp"

namespace quillmarsh::priority::testing {

inline std::string key_frame_hex(std::uint16_t vk, int frames = 1) {
    std::string one = fmt::format("0100{:02x}{:02x}0000{}", vk & 0xFF, vk >> 8, std::string(24, '0'));
    std::string out;
    for (int i = 0; i < frames; ++i) out += one;
    return out;
}

inline std::string key_line(std::uint16_t vk) { return fmt::format("key vk={} scan=0 flags=0", vk); }

inline bool recorded(const std::string& line) {
    auto lines = platform::simulated_machine::recorded_input();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class ServicePipes : public ::testing::Test {
protected:
    void SetUp() override {
        service_.write_hosts(kTestHost.string() + "\r\n");
        ASSERT_TRUE(service_.start_service());
    }
    ServiceMachine service_;
};

}  // namespace quillmarsh::priority::testing
