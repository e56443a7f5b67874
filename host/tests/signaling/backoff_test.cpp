#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "signaling/backoff.hpp"

namespace quillmarsh::host::signaling {
namespace {

TEST(SignalingBackoff, DoublesUpToThirtySecondsWithoutEnd) {
    std::vector<std::string> waits;
    std::chrono::seconds delay = kFirstBackoff;
    for (int attempt = 0; attempt < 8; ++attempt) {
        waits.push_back(backoff_text(delay));
        delay = next_backoff(delay);
    }
    EXPECT_EQ(waits, (std::vector<std::string>{"1s", "2s", "4s", "8s", "16s", "30s", "30s", "30s"}));
}

}  // namespace
}  // namespace quillmarsh::host::signaling
